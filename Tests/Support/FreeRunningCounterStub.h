// A scripted free-running counter for tests that need exact readings: it
// takes the place of the board's counter model at 0x1A000200. It does not
// follow the virtual clock: its 64-bit count moves on by a set number of
// ticks at every read of the low word, so a test decides exactly how much
// time one reading of the counter shows (a carry between two reads, a
// method that takes a given time).
#pragma once

#include <cstdint>

#include "Mmio/MmioBus.h"

namespace simtest {

constexpr uint32_t kFreeRunningCounterBase = 0x1A000200u;

class FreeRunningCounterStub : public sim::MmioDevice {
 public:
  // Takes the place of the board's own counter model on the bus.
  void Replace(sim::MmioBus &bus, sim::MmioDevice *boardCounter) {
    if (boardCounter != nullptr) bus.Unmap(boardCounter);
    bus.Map("free-running counter (scripted)", kFreeRunningCounterBase, 8, this);
  }

  void Set(uint64_t value, uint64_t ticksPerLowRead) {
    value_ = value;
    step_ = ticksPerLowRead;
  }
  uint64_t Value() const { return value_; }
  uint64_t LowReads() const { return lowReads_; }

  uint32_t Read(uint32_t offset, unsigned width) override {
    if (offset == 4) return uint32_t(value_ >> 32);
    uint32_t low = uint32_t(value_);
    value_ += step_;
    ++lowReads_;
    return low;
  }
  void Write(uint32_t, unsigned, uint32_t) override {}  // read-only counter

 private:
  uint64_t value_ = 0;
  uint64_t step_ = 0;
  uint64_t lowReads_ = 0;
};

}  // namespace simtest
