/*
 * Turns the binding's CPU operations into changes of the modelled interrupt mask, control register
 * and vector base. Each operation is appended, with the board's register writes, to one ordered
 * step list that Describe renders as text. A branch records its target and argument, then either
 * hands control to a test's returning image or ends the run as an OS start stamped with the
 * virtual clock.
 */
#include "Devices/CpuCore.h"

#include <cstdio>

#include "Core/RunControl.h"
#include "Core/VirtualClock.h"

#include <Library/BoardBindingLib.h>

namespace sim {

namespace {
// Formats into a 64-byte buffer, so longer text is cut short; formats with a single conversion
// ignore b.
std::string Format(const char *format, uint32_t a, uint32_t b = 0) {
  char text[64];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}
}  // namespace

std::string HandOverStep::Describe() const {
  switch (kind) {
    case kRegisterWrite: return Format("write 0x%08X=0x%08X", address, value);
    case kMaskInterrupts: return Format("mask-interrupts 0x%X", value);
    case kCleanInvalidateDataCache: return value != 0 ? "clean-invalidate-dcache" : "clean-invalidate-dcache unmasked";
    case kInvalidateInstructionCache: return "invalidate-icache";
    case kInvalidateTlbAndBranchPredictor: return "invalidate-tlb-bp";
    case kClearControlBits: return Format("clear-sctlr 0x%X", value);
    case kSetVectorBase: return Format("vector-base 0x%08X", value);
    case kBranch: return Format("branch 0x%08X arg 0x%X", address, value);
  }
  return "?";
}

void CpuCore::RecordRegisterWrite(uint32_t address, uint32_t value) {
  steps_.push_back({HandOverStep::kRegisterWrite, address, value});
}

uint32_t CpuCore::Operation(uint32_t operation, uint32_t value, uint32_t argument) {
  const bool masked = (psrMask_ & (CPU_PSR_I | CPU_PSR_F)) == (CPU_PSR_I | CPU_PSR_F);
  switch (operation) {
    case CpuOpMaskInterrupts:
      // Bits only accumulate; no operation here clears them.
      psrMask_ |= value;
      steps_.push_back({HandOverStep::kMaskInterrupts, 0, value});
      return 0;
    case CpuOpCleanInvalidateDataCache:
      steps_.push_back({HandOverStep::kCleanInvalidateDataCache, 0, masked ? 1u : 0u});
      return 0;
    case CpuOpInvalidateInstructionCache:
      steps_.push_back({HandOverStep::kInvalidateInstructionCache});
      return 0;
    case CpuOpInvalidateTlbAndBranchPredictor:
      steps_.push_back({HandOverStep::kInvalidateTlbAndBranchPredictor});
      return 0;
    case CpuOpClearControlBits:
      // Clearing 0x0005 from the initial 0x1005 leaves 0x1000, with the MMU and data cache bits
      // gone.
      control_ &= ~value;
      steps_.push_back({HandOverStep::kClearControlBits, 0, value});
      return 0;
    case CpuOpSetVectorBase:
      vectorBase_ = value;
      steps_.push_back({HandOverStep::kSetVectorBase, 0, value});
      return 0;
    case CpuOpBranch: {
      branched_ = true;
      branchTarget_ = value;
      branchArgument_ = argument;
      steps_.push_back({HandOverStep::kBranch, value, argument});
      // The branch fields and step are recorded first, so a test sees the branch even when the
      // image returns and the firmware carries on.
      if (returningImage_) return returningImage_(value, argument);
      RunEnd end;
      end.outcome = RunOutcome::OsStarted;
      end.value = value;
      end.timeNs = clock_.NowNs();
      EndRun(end);
    }
    default:
      ++unknownOperations_;
      return 0;
  }
}

}  // namespace sim
