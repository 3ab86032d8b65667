// The board's clock chips on I2C bus 0, both keeping the time as BCD
// registers:
//   RTC chip at 0x68 (boards of hardware version 9 and above): 16
//     registers, 0 hundredths, 1 seconds, 2 minutes, 3 hours (24-hour),
//     4 day of week (1 Monday .. 7 Sunday), 5 day, 6 month, 7 year (two
//     digits); the others read 0.
//   register-mapped clock at 0x48 (hardware version 8 and below): 32
//     registers, 19 seconds, 20 minutes, 21 hours, 22 day of week, 23 day,
//     24 month, 25 year; the others read 0.
// The time comes from the board's time source and is latched at every
// start condition, so one transfer reads a consistent time. Every byte
// written sets the register pointer (the address byte the firmware sends
// first is replaced by the register number that follows it); each byte
// read returns the register at the pointer and moves it on, wrapping at
// the last register. Writes never change the time: the clock is not set.
//
// Fault injection: a register override makes one register read a fixed
// raw byte (bad BCD such as month 0x13) instead of the time's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Devices/I2c/I2cTarget.h"

namespace sim {

constexpr uint8_t kRtcChipAddress = 0x68;
constexpr uint8_t kRegisterClockAddress = 0x48;

// Board time in nanoseconds since 1970-01-01 00:00 of the clock's zone.
using BoardTimeSource = std::function<uint64_t()>;

// The calendar fields of a board time.
struct CivilTime {
  unsigned year, month, day, hour, minute, second, hundredths;
  unsigned dayOfWeek;  // 1 Monday .. 7 Sunday
};
CivilTime CivilTimeOf(uint64_t nsSince1970);

class BcdClockChip : public I2cTarget {
 public:
  enum class Kind { RtcChip, RegisterClock };

  BcdClockChip(Kind kind, BoardTimeSource now);

  void Start() override;
  void WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;

  Kind ChipKind() const { return kind_; }
  uint8_t Address() const { return kind_ == Kind::RtcChip ? kRtcChipAddress : kRegisterClockAddress; }
  // The register numbers of this chip's fields.
  unsigned SecondsRegister() const { return kind_ == Kind::RtcChip ? 1 : 19; }
  unsigned MonthRegister() const { return SecondsRegister() + 5; }

  void SetRegisterOverride(unsigned reg, uint8_t raw) { overrides_[reg] = raw; }
  void ClearRegisterOverrides() { overrides_.clear(); }

  uint64_t Latches() const { return latches_; }
  uint64_t RegisterReads() const { return registerReads_; }

 private:
  void Latch();

  Kind kind_;
  BoardTimeSource now_;
  std::vector<uint8_t> registers_;
  unsigned pointer_ = 0;
  std::map<unsigned, uint8_t> overrides_;
  uint64_t latches_ = 0;
  uint64_t registerReads_ = 0;
};

}  // namespace sim
