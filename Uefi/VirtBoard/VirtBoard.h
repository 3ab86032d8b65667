// VirtBoard: the router board's binding on qemu's virt machine, loaded as
// a UEFI driver before the firmware's drivers. None of the board's devices
// exist there, so it gives the firmware compact models of them: the console
// UART on the machine's PL011, the boot flash and the NAND chip in memory
// (their contents kept in files on the EFI system partition), "ofs1:" as a
// folder of that partition, the free-running counter from the ARM generic
// timer, plain registers for the rest, and one translation of the board's
// fixed physical addresses into memory taken from the firmware.
#ifndef VIRT_BOARD_H_
#define VIRT_BOARD_H_

#include <Library/IoSystemLib.h>
#include <Protocol/BoardBinding.h>
#include <Protocol/BoardFileDevice.h>
#include <Protocol/FlashAccess.h>
#include <Protocol/SimpleFileSystem.h>
#include <Uefi/UefiSpec.h>

#define VIRT_BOARD_SIGNATURE SIGNATURE_32('V', 'B', 'R', 'D')

// --- Memory windows (VirtMemory.cpp) ---

typedef struct {
  UINT32 ulBase;   // board address
  UINT32 ulSize;
  UINT8 *pHost;    // NULL until first mapped
} VIRT_WINDOW;

#define VIRT_WINDOW_COUNT 8
#define VIRT_BOOT_FLASH_BASE 0x40000000u
#define VIRT_BOOT_FLASH_SIZE 0x01000000u
#define VIRT_BOOT_FLASH_BLOCK 0x20000u

// --- Plain registers (VirtRegisters.cpp) ---

typedef struct {
  UINT32 ulAddress;  // word address
  UINT32 ulValue;
} VIRT_REGISTER;

#define VIRT_REGISTER_SLOTS 512

// --- NAND chip and controller (VirtNand.cpp) ---

#define VIRT_NAND_PAGE_SIZE 2048u
#define VIRT_NAND_SPARE_SIZE 64u
#define VIRT_NAND_RAW_PAGE (VIRT_NAND_PAGE_SIZE + VIRT_NAND_SPARE_SIZE)
#define VIRT_NAND_PAGES_PER_BLOCK 64u
#define VIRT_NAND_BLOCKS 4096u
#define VIRT_NAND_BUFFER_SIZE 0x4000u

typedef struct {
  UINT8 **appBlocks[VIRT_NAND_BLOCKS];  // per block its pages' raw bytes; NULL while erased
  UINT8 aucBuffer[VIRT_NAND_BUFFER_SIZE];
  UINT32 ulMode, ulCommand, ulAddressLow, ulAddressHigh, ulLength, ulOperation, ulStatus, ulSector, ulControl;
  UINT32 ulRegisterRow;
  BOOLEAN bDirty;  // changed since loaded or saved
} VIRT_NAND;

// --- I2C bus 0 with the clock chip (VirtI2c.cpp) ---

typedef struct {
  UINT32 ulTarget;
  UINT8 aucRx[8];
  UINT32 ulRxCount;
  UINT8 aucClock[32];  // the chip's registers, latched when a transfer starts
  UINT32 ulPointer;
  BOOLEAN bExpectPointer;  // the next written byte after the address byte sets the pointer
  UINT32 ulWritten;        // bytes written since the target was set
} VIRT_I2C;

// --- "ofs1:" over a folder of the system partition (VirtOfs1.cpp) ---

#define VIRT_OFS1_MAX_OPEN 16

typedef struct {
  IOS_DEV_HDR stHeader;  // first: the I/O system hands it back
  EFI_FILE_PROTOCOL *pFolder;
  VOID *apOpen[VIRT_OFS1_MAX_OPEN];  // the files open, the values the I/O system holds
} VIRT_OFS1_DEVICE;

typedef struct {
  UINT32 ulSignature;
  EFI_HANDLE ImageHandle;
  EFI_FILE_PROTOCOL *pRoot;  // the system partition's root, NULL when it cannot be opened
  VIRT_WINDOW astWindows[VIRT_WINDOW_COUNT];
  VIRT_REGISTER astRegisters[VIRT_REGISTER_SLOTS];
  UINT32 ulRegisterCount;
  UINT32 ulConsoleBase;    // the PL011's registers
  UINT64 ullTimerHz;       // the generic timer's frequency
  UINT64 ullCounterStart;  // the generic timer's count when the board image loaded
  VIRT_NAND stNand;
  VIRT_I2C stI2c;
  BOOLEAN bFlashDirty;
  FLASH_ACCESS_PROTOCOL stFlashAccess;
  VIRT_OFS1_DEVICE stOfs1;
  BOARD_FILE_DEVICE_PROTOCOL stFileDevice;
  BOARD_BINDING_PROTOCOL stBinding;
  EFI_HANDLE ProtocolHandle;
} VIRT_BOARD;

extern VIRT_BOARD *mVirtBoard;

// VirtMemory.cpp
VOID *VirtPhysMemMap(PHYS_ADDR Address, UINT32 Length);
PHYS_ADDR VirtPhysMemAddressOf(CONST VOID *Pointer);
EFI_STATUS VirtMemoryInit(VOID);

// VirtRegisters.cpp
UINT32 VirtMmioRead(UINTN Address, UINT32 Width);
VOID VirtMmioWrite(UINTN Address, UINT32 Width, UINT32 Value);
UINT32 VirtPlainRead(UINT32 Address, UINT32 Width);
VOID VirtPlainWrite(UINT32 Address, UINT32 Width, UINT32 Value);

// VirtUarts.cpp
BOOLEAN VirtUartRead(UINT32 Address, UINT32 *Value);
BOOLEAN VirtUartWrite(UINT32 Address, UINT32 Value);

// VirtCounter.cpp
VOID VirtCounterInit(VOID);
BOOLEAN VirtCounterRead(UINT32 Address, UINT32 *Value);
VOID VirtCpuSpinLoop(UINT32 Iterations);

// VirtI2c.cpp
BOOLEAN VirtI2cRead(UINT32 Address, UINT32 *Value);
BOOLEAN VirtI2cWrite(UINT32 Address, UINT32 Value);

// VirtNand.cpp
BOOLEAN VirtNandRead(UINT32 Address, UINT32 Width, UINT32 *Value);
BOOLEAN VirtNandWrite(UINT32 Address, UINT32 Width, UINT32 Value);
EFI_STATUS VirtNandLoad(VOID);
EFI_STATUS VirtNandSave(VOID);

// VirtFlash.cpp
EFI_STATUS VirtFlashInit(VOID);
EFI_STATUS VirtFlashSave(VOID);

// VirtCpu.cpp
UINT32 VirtCpuOperation(UINT32 Operation, UINT32 Value, UINT32 Argument);

// VirtEsp.cpp: files in the system partition's root (the folder the board
// image was loaded from). Open gives EFI_NOT_FOUND for a missing file;
// Create makes an empty file, replacing one that exists.
EFI_STATUS VirtEspOpenRoot(VOID);
EFI_STATUS VirtEspOpen(CONST CHAR16 *Name, EFI_FILE_PROTOCOL **File);
EFI_STATUS VirtEspCreate(CONST CHAR16 *Name, EFI_FILE_PROTOCOL **File);
// Exactly Length bytes, or an error.
EFI_STATUS VirtEspRead(EFI_FILE_PROTOCOL *File, VOID *Buffer, UINTN Length);
EFI_STATUS VirtEspWrite(EFI_FILE_PROTOCOL *File, CONST VOID *Buffer, UINTN Length);

// VirtOfs1.cpp
EFI_STATUS VirtOfs1Init(VOID);

// VirtBoardEntry.cpp: the boot flash and the NAND chip to the system
// partition (BOARD_SAVE_STATE); a failure is reported on the console.
EFI_STATUS VirtBoardSaveState(VOID);
// One line on the console: Text, then the status when it is an error.
VOID VirtReport(CONST CHAR8 *Text, EFI_STATUS Status);

#endif  // VIRT_BOARD_H_
