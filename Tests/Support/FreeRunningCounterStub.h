// TEMPORARY: a stand-in for the free-running counter at 0x1A000200 until
// the board maps its own counter model. Map() puts it on the bus only when
// no model owns the address yet, so tests keep working once the real model
// lands (then the stub is unused and this file can go).
//
// The stub does not follow the virtual clock: its 64-bit count moves on by
// a set number of ticks at every read of the low word, so a test decides
// exactly how much time one reading of the counter shows.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "Mmio/MmioBus.h"

namespace simtest {

constexpr uint32_t kFreeRunningCounterBase = 0x1A000200u;

class FreeRunningCounterStub : public sim::MmioDevice {
 public:
  // True when the stub was mapped, false when the board already has a
  // model at the address.
  bool Map(sim::MmioBus &bus) {
    try {
      bus.Map("free-running counter (test stub)", kFreeRunningCounterBase, 8, this);
      return true;
    } catch (const std::logic_error &) {
      return false;
    }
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
