/*
 * Turns a nanosecond board time into calendar fields and loads them as BCD into the chip's
 * register array. A start condition calls Start, which latches a fresh time and then lays any
 * register overrides on top of it. Written bytes only move the register pointer. Each read returns
 * one register and steps the pointer, wrapping at the end.
 */
#include "Devices/I2c/BcdClockChip.h"

namespace sim {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000u;
constexpr uint64_t kSecondsPerDay = 86400u;

// Packs the last two decimal digits into one byte, tens in the high nibble: 47 gives 0x47, and 123
// gives 0x23 because the hundreds digit is dropped.
uint8_t Bcd(unsigned value) { return uint8_t(((value / 10) % 10) << 4 | (value % 10)); }

}  // namespace

// Days since 1970-01-01 to a civil date, the year counted from March so
// that February comes last.
CivilTime CivilTimeOf(uint64_t nsSince1970) {
  uint64_t seconds = nsSince1970 / kNsPerSecond;
  uint64_t days = seconds / kSecondsPerDay;
  uint64_t inDay = seconds % kSecondsPerDay;
  CivilTime t{};
  t.hundredths = unsigned(nsSince1970 % kNsPerSecond / 10000000u);
  t.hour = unsigned(inDay / 3600);
  t.minute = unsigned(inDay / 60 % 60);
  t.second = unsigned(inDay % 60);
  // Day 0 gives (0 + 3) % 7 + 1 = 4, which is Thursday when 1 is Monday.
  t.dayOfWeek = unsigned((days + 3) % 7) + 1;  // 1970-01-01 was a Thursday
  // Traced for day 0: z is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and
  // monthFromMarch 10. That gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
  uint64_t z = days + 719468;
  uint64_t era = z / 146097;
  uint64_t dayOfEra = z - era * 146097;
  uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  t.day = unsigned(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  t.month = unsigned(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  t.year = unsigned(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
  return t;
}

BcdClockChip::BcdClockChip(Kind kind, BoardTimeSource now)
    : kind_(kind), now_(std::move(now)), registers_(kind == Kind::RtcChip ? 16 : 32, 0) {}

void BcdClockChip::Latch() {
  ++latches_;
  CivilTime t = CivilTimeOf(now_());
  unsigned s = SecondsRegister();
  // Only the RTC chip has a hundredths register, at register 0 just below seconds.
  if (kind_ == Kind::RtcChip) registers_[s - 1] = Bcd(t.hundredths);
  registers_[s] = Bcd(t.second);
  registers_[s + 1] = Bcd(t.minute);
  registers_[s + 2] = Bcd(t.hour);
  registers_[s + 3] = uint8_t(t.dayOfWeek);
  registers_[s + 4] = Bcd(t.day);
  registers_[s + 5] = Bcd(t.month);
  registers_[s + 6] = Bcd(t.year % 100);
  // Overrides are applied after the time, so they win until cleared; a register number past the
  // chip's size is skipped.
  for (const auto &entry : overrides_) {
    if (entry.first < registers_.size()) registers_[entry.first] = entry.second;
  }
}

void BcdClockChip::Start() { Latch(); }

void BcdClockChip::WriteByte(uint8_t byte) { pointer_ = byte % registers_.size(); }

uint8_t BcdClockChip::ReadByte() {
  ++registerReads_;
  uint8_t value = registers_[pointer_];
  pointer_ = (pointer_ + 1) % registers_.size();
  return value;
}

}  // namespace sim
