// The processor's side of the hand-over, on the Cortex-A15 itself: each
// operation is the short run of system control coprocessor instructions
// the board does. The board's state is saved to the system partition
// before the interrupts go off, while the firmware's services still work.
// The branch goes through the address translation like every fixed
// address: the image the firmware expanded to 0x80900000 lies wherever
// that window is.
#include <Library/BoardBindingLib.h>

#include "VirtBoard.h"

#define MCR(Op1, CRn, CRm, Op2, Value) \
  __asm__ volatile("mcr p15, " #Op1 ", %0, " #CRn ", " #CRm ", " #Op2 : : "r"(Value) : "memory")
#define MRC(Op1, CRn, CRm, Op2, Value) \
  __asm__ volatile("mrc p15, " #Op1 ", %0, " #CRn ", " #CRm ", " #Op2 : "=r"(Value) : : "memory")
#define BARRIERS() __asm__ volatile("dsb sy\n\tisb" : : : "memory")

// Clean and invalidate every data and unified cache level up to the level
// of coherence, by set and way.
static VOID CleanInvalidateDataCache(VOID) {
  UINT32 Clidr;
  MRC(1, c0, c0, 1, Clidr);
  UINT32 Levels = (Clidr >> 24) & 7;
  for (UINT32 Level = 0; Level < Levels; Level++) {
    UINT32 Type = (Clidr >> (3 * Level)) & 7;
    if (Type < 2) continue;  // no data cache at this level
    UINT32 Selector = Level << 1;
    MCR(2, c0, c0, 0, Selector);
    __asm__ volatile("isb" : : : "memory");
    UINT32 Ccsidr;
    MRC(1, c0, c0, 0, Ccsidr);
    UINT32 LineShift = (Ccsidr & 7) + 4;
    UINT32 Ways = ((Ccsidr >> 3) & 0x3FF) + 1;
    UINT32 Sets = ((Ccsidr >> 13) & 0x7FFF) + 1;
    UINT32 WayShift = Ways > 1 ? (UINT32)__builtin_clz(Ways - 1) : 0;
    for (UINT32 Way = 0; Way < Ways; Way++) {
      for (UINT32 Set = 0; Set < Sets; Set++) {
        UINT32 SetWay = (Ways > 1 ? Way << WayShift : 0) | (Set << LineShift) | Selector;
        MCR(0, c7, c14, 2, SetWay);
      }
    }
  }
  BARRIERS();
}

static VOID MaskInterrupts(UINT32 Bits) {
  UINT32 Psr;
  __asm__ volatile("mrs %0, cpsr" : "=r"(Psr));
  Psr |= Bits & (CPU_PSR_I | CPU_PSR_F);
  __asm__ volatile("msr cpsr_c, %0" : : "r"(Psr) : "memory");
}

static VOID ClearControlBits(UINT32 Bits) {
  UINT32 Sctlr;
  MRC(0, c1, c0, 0, Sctlr);
  Sctlr &= ~Bits;
  MCR(0, c1, c0, 0, Sctlr);
  BARRIERS();
}

UINT32 VirtCpuOperation(UINT32 Operation, UINT32 Value, UINT32 Argument) {
  UINT32 Zero = 0;
  switch (Operation) {
    case CpuOpMaskInterrupts:
      VirtBoardSaveState();
      MaskInterrupts(Value);
      return 0;
    case CpuOpCleanInvalidateDataCache:
      CleanInvalidateDataCache();
      return 0;
    case CpuOpInvalidateInstructionCache:
      MCR(0, c7, c5, 0, Zero);  // ICIALLU
      BARRIERS();
      return 0;
    case CpuOpInvalidateTlbAndBranchPredictor:
      MCR(0, c8, c7, 0, Zero);  // TLBIALL
      MCR(0, c7, c5, 6, Zero);  // BPIALL
      BARRIERS();
      return 0;
    case CpuOpClearControlBits:
      ClearControlBits(Value);
      return 0;
    case CpuOpSetVectorBase:
      MCR(0, c12, c0, 0, Value);  // VBAR
      BARRIERS();
      return 0;
    case CpuOpBranch: {
      VOID *Entry = VirtPhysMemMap(Value, sizeof(UINT32));
      if (Entry == NULL) return 0;
      return ((UINT32(*)(UINT32))Entry)(Argument);
    }
    default:
      return 0;
  }
}
