// The processor as the firmware's hand-over sees it: the interrupt mask
// bits, the system control register's cache, MMU and vector bits, the
// vector base, and what the maintenance operations did, in order. The
// board's register writes that belong to the hand-over are recorded into
// the same sequence (Board wires them in), so a test reads one ordered
// story. A branch ends the run with the OS started, unless a test lets the
// image return.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class VirtualClock;

// One step of the hand-over as the board saw it.
struct HandOverStep {
  enum Kind {
    kRegisterWrite,             // address, value
    kMaskInterrupts,            // value: PSR bits set
    kCleanInvalidateDataCache,  // value: 1 when interrupts were masked during the walk
    kInvalidateInstructionCache,
    kInvalidateTlbAndBranchPredictor,
    kClearControlBits,          // value: SCTLR bits cleared
    kSetVectorBase,             // value
    kBranch,                    // address: target, value: argument
  };
  Kind kind;
  uint32_t address = 0;
  uint32_t value = 0;
  std::string Describe() const;
};

class CpuCore {
 public:
  // System control register after reset by the first-stage code: MMU,
  // caches on, high vectors off.
  static constexpr uint32_t kInitialControl = 0x0001u | 0x0004u | 0x1000u;

  explicit CpuCore(VirtualClock &clock) : clock_(clock) {}

  // The binding's CpuOperation.
  uint32_t Operation(uint32_t operation, uint32_t value, uint32_t argument);
  void RecordRegisterWrite(uint32_t address, uint32_t value);

  uint32_t InterruptMask() const { return psrMask_; }
  uint32_t ControlRegister() const { return control_; }
  uint32_t VectorBase() const { return vectorBase_; }
  const std::vector<HandOverStep> &Steps() const { return steps_; }
  bool Branched() const { return branched_; }
  uint32_t BranchTarget() const { return branchTarget_; }
  uint32_t BranchArgument() const { return branchArgument_; }

  // A test's stand-in for an image that returns: the branch calls it and
  // hands its result back to the firmware instead of ending the run.
  void SetReturningImage(std::function<uint32_t(uint32_t entry, uint32_t argument)> image) {
    returningImage_ = std::move(image);
  }

  // Counts of operations the firmware asked for that the model refuses
  // (an unknown operation number).
  uint64_t UnknownOperationCount() const { return unknownOperations_; }

 private:
  VirtualClock &clock_;
  uint32_t psrMask_ = 0;
  uint32_t control_ = kInitialControl;
  uint32_t vectorBase_ = 0xFFFF0000u;
  bool branched_ = false;
  uint32_t branchTarget_ = 0;
  uint32_t branchArgument_ = 0;
  std::vector<HandOverStep> steps_;
  std::function<uint32_t(uint32_t, uint32_t)> returningImage_;
  uint64_t unknownOperations_ = 0;
};

}  // namespace sim
