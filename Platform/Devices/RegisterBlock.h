// A block of plain control registers whose effect the board does not model
// beyond keeping what was written (the Ethernet controller's enable
// register, the interrupt controller's words the hand-over clears). Reads
// return the last value written (0 after power-on); accesses are counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Mmio/MmioBus.h"

namespace sim {

// Ethernet (GE) controller; 0x44 holds the transmit (bit 1) and receive
// (bit 2) enables, on after the first-stage code.
constexpr uint32_t kGeControllerBase = 0x30000000u;
constexpr uint32_t kGeControllerSize = 0x1000u;
constexpr uint32_t kGeTxRxEnableOffset = 0x44u;
// Interrupt controller words at 0x2000C000.
constexpr uint32_t kInterruptControllerBase = 0x2000C000u;
constexpr uint32_t kInterruptControllerSize = 0x1000u;

class RegisterBlock : public MmioDevice {
 public:
  explicit RegisterBlock(uint32_t size) : words_(size / 4, 0) {}

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  uint32_t Word(uint32_t offset) const { return words_[offset / 4]; }
  void SetWord(uint32_t offset, uint32_t value) { words_[offset / 4] = value; }
  uint64_t WriteCount() const { return writes_; }

 private:
  std::vector<uint32_t> words_;
  uint64_t writes_ = 0;
};

}  // namespace sim
