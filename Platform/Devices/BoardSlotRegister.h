// The board slot word at 0x53800000: a 16-bit read-only value wired on the
// board (where the board sits in its chassis). Board 1452's logic takes its
// fields from the firmware. A 32-bit read returns it in the low half;
// writes change nothing and are counted.
#pragma once

#include <cstdint>

#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kBoardSlotRegisterBase = 0x53800000u;
constexpr uint32_t kBoardSlotRegisterSize = 4;

class BoardSlotRegister : public MmioDevice {
 public:
  explicit BoardSlotRegister(uint16_t value = 0) : value_(value) {}

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  uint16_t Value() const { return value_; }
  void SetValue(uint16_t value) { value_ = value; }

  uint64_t ReadCount() const { return reads_; }
  uint64_t IgnoredWriteCount() const { return ignoredWrites_; }

 private:
  uint16_t value_;
  uint64_t reads_ = 0;
  uint64_t ignoredWrites_ = 0;
};

}  // namespace sim
