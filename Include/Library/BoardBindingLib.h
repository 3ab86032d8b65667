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

// The reverse of PhysMemMap: the board address of Pointer when it lies in
// board memory, else 0. For messages that name a board address: they read
// the same at every run and on the board.
PHYS_ADDR PhysMemAddressOf(CONST VOID *Pointer);

// --- CPU ---

// Counted busy loop of the CPU: an empty loop on the board.
VOID CpuSpinLoop(UINT32 Iterations);

// Processor maintenance for the hand-over to an operating system, one
// operation per call (the CPU library sequences them). On the board each is
// a short run of system control coprocessor instructions.
#define CPU_PSR_F 0x40u        // FIQ mask bit of the program status register
#define CPU_PSR_I 0x80u        // IRQ mask bit
#define CPU_SCTLR_M 0x0001u    // MMU enable
#define CPU_SCTLR_C 0x0004u    // data cache enable
#define CPU_SCTLR_I 0x1000u    // instruction cache enable
#define CPU_SCTLR_V 0x2000u    // high exception vectors

typedef enum {
  CpuOpMaskInterrupts = 1,                // Value: PSR mask bits to set
  CpuOpCleanInvalidateDataCache = 2,      // whole cache, by set and way, to the level of coherence
  CpuOpInvalidateInstructionCache = 3,
  CpuOpInvalidateTlbAndBranchPredictor = 4,
  CpuOpClearControlBits = 5,              // Value: system control register bits to clear
  CpuOpSetVectorBase = 6,                 // Value: vector base address
  CpuOpBranch = 7                         // Value: target, Argument: its one argument
} CPU_OPERATION;

// Performs Operation; for CpuOpBranch the result is what the target returns
// (when it ever does), otherwise 0.
UINT32 CpuOperation(UINT32 Operation, UINT32 Value, UINT32 Argument);

#endif  // BOARD_BINDING_LIB_H_
