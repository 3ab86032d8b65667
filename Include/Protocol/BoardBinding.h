// The board binding as a protocol: where the firmware runs as separate UEFI
// images, the board's image (VirtBoard on qemu's virt machine) installs it
// and every other image forwards its BoardBindingLib calls to it, so that
// all of them reach one set of device models and one address translation.
// The functions take no interface pointer: there is one board.
#ifndef PROTOCOL_BOARD_BINDING_H_
#define PROTOCOL_BOARD_BINDING_H_

#include <Library/BoardBindingLib.h>
#include <Uefi/UefiBaseType.h>

#define BOARD_BINDING_PROTOCOL_GUID \
  { 0x5B0C3E1A, 0x8F2D, 0x4C67, { 0x9A, 0x41, 0x2E, 0x6D, 0x70, 0x13, 0xB5, 0xC8 } }

extern EFI_GUID gBoardBindingProtocolGuid;

// Width is 1, 2 or 4 bytes.
typedef UINT32 (*BOARD_MMIO_READ)(UINTN Address, UINT32 Width);
typedef VOID (*BOARD_MMIO_WRITE)(UINTN Address, UINT32 Width, UINT32 Value);
typedef VOID *(*BOARD_PHYS_MEM_MAP)(PHYS_ADDR Address, UINT32 Length);
typedef PHYS_ADDR (*BOARD_PHYS_MEM_ADDRESS_OF)(CONST VOID *Pointer);
typedef VOID (*BOARD_CPU_SPIN_LOOP)(UINT32 Iterations);
typedef UINT32 (*BOARD_CPU_OPERATION)(UINT32 Operation, UINT32 Value, UINT32 Argument);
// Writes the board's persistent state (boot flash, NAND) back to where it
// is kept; the board does it by itself before an operating system starts.
typedef EFI_STATUS (*BOARD_SAVE_STATE)(VOID);

typedef struct {
  UINT32 Revision;
  BOARD_MMIO_READ MmioRead;
  BOARD_MMIO_WRITE MmioWrite;
  BOARD_PHYS_MEM_MAP PhysMemMap;
  BOARD_PHYS_MEM_ADDRESS_OF PhysMemAddressOf;
  BOARD_CPU_SPIN_LOOP CpuSpinLoop;
  BOARD_CPU_OPERATION CpuOperation;
  BOARD_SAVE_STATE SaveState;
} BOARD_BINDING_PROTOCOL;

#define BOARD_BINDING_PROTOCOL_REVISION 1u

#endif  // PROTOCOL_BOARD_BINDING_H_
