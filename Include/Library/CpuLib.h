// The CPU library: what the firmware asks of the processor itself.
#ifndef CPU_LIB_H_
#define CPU_LIB_H_

#include <Uefi/UefiBaseType.h>

// Hands the processor to an image at Entry: interrupts masked, data cache
// cleaned and off, instruction cache and MMU off, TLBs and the branch
// predictor invalidated, low exception vectors at 0; then branches to Entry
// with Argument as its only argument. BeforeBranch (may be NULL) runs after
// the processor is shut down and just before the branch: the board's own
// quiescing writes. Returns only if the image returns, with its result.
UINT32 CpuStartImage(UINT32 Entry, UINT32 Argument, VOID (*BeforeBranch)(VOID));

#endif  // CPU_LIB_H_
