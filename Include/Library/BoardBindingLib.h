// The firmware's one binding to the board it runs on. Firmware code reaches
// hardware registers, fixed board memory and the CPU only through these
// routines; everything else comes through the UEFI system table. A build
// links exactly one implementation: the simulated board's today, a real
// board's or a virtual machine's later. A firmware-only build leaves them
// undefined, which is how the boundary is checked.
#ifndef BOARD_BINDING_LIB_H_
#define BOARD_BINDING_LIB_H_

#include <Uefi/UefiBaseType.h>

// --- Registers ---

UINT8 MmioRead8(UINTN Address);
UINT16 MmioRead16(UINTN Address);
UINT32 MmioRead32(UINTN Address);
UINT8 MmioWrite8(UINTN Address, UINT8 Value);
UINT16 MmioWrite16(UINTN Address, UINT16 Value);
UINT32 MmioWrite32(UINTN Address, UINT32 Value);

// --- Fixed board memory ---

typedef UINT32 PHYS_ADDR;

// The one translation from a 32-bit board address to memory the firmware
// can use: a pointer to Length bytes of board memory at Address, or NULL
// when the range is not backed by memory as a whole. Fixed areas (boot
// flash window, image load areas, the shared area, result words) are
// reached only through it; the firmware never casts a board address to a
// pointer itself.
VOID *PhysMemMap(PHYS_ADDR Address, UINT32 Length);

// --- CPU ---

// Counted busy loop of the CPU: an empty loop on the board.
VOID CpuSpinLoop(UINT32 Iterations);

#endif  // BOARD_BINDING_LIB_H_
