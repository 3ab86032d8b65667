// The processor side of starting an operating system: caches, MMU and
// vectors brought to the state an image expects at its entry, in the order
// the ARMv7-A architecture needs (clean the data cache before turning it
// off, invalidate the TLBs after the MMU goes off, clean once more for
// lines allocated on the way).
#include <Library/BoardBindingLib.h>
#include <Library/CpuLib.h>

static VOID CleanAndInvalidateCaches(VOID) {
  CpuOperation(CpuOpCleanInvalidateDataCache, 0, 0);
  CpuOperation(CpuOpInvalidateInstructionCache, 0, 0);
}

UINT32 CpuStartImage(UINT32 Entry, UINT32 Argument, VOID (*BeforeBranch)(VOID)) {
  // Masked first and never unmasked: the cache walk must not be interrupted.
  CpuOperation(CpuOpMaskInterrupts, CPU_PSR_I | CPU_PSR_F, 0);
  CleanAndInvalidateCaches();
  CpuOperation(CpuOpInvalidateTlbAndBranchPredictor, 0, 0);
  CpuOperation(CpuOpClearControlBits, CPU_SCTLR_C, 0);
  CpuOperation(CpuOpClearControlBits, CPU_SCTLR_I, 0);
  CpuOperation(CpuOpClearControlBits, CPU_SCTLR_M, 0);
  CpuOperation(CpuOpInvalidateTlbAndBranchPredictor, 0, 0);
  CleanAndInvalidateCaches();
  CpuOperation(CpuOpClearControlBits, CPU_SCTLR_V, 0);
  CpuOperation(CpuOpSetVectorBase, 0, 0);
  if (BeforeBranch != NULL) BeforeBranch();
  return CpuOperation(CpuOpBranch, Entry, Argument);
}
