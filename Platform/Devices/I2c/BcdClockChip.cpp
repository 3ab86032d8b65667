#include "Devices/I2c/BcdClockChip.h"

namespace sim {
namespace {

uint8_t Bcd(unsigned value) { return uint8_t(((value / 10) % 10) << 4 | (value % 10)); }

}  // namespace

BcdClockChip::BcdClockChip(Kind kind, BoardTimeSource now)
    : kind_(kind), now_(std::move(now)), registers_(kind == Kind::RtcChip ? 16 : 32, 0) {}

void BcdClockChip::Latch() {
  ++latches_;
  CivilTime t = CivilTimeOf(now_());
  unsigned s = SecondsRegister();
  if (kind_ == Kind::RtcChip) registers_[s - 1] = Bcd(t.hundredths);
  registers_[s] = Bcd(t.second);
  registers_[s + 1] = Bcd(t.minute);
  registers_[s + 2] = Bcd(t.hour);
  registers_[s + 3] = uint8_t(t.dayOfWeek);
  registers_[s + 4] = Bcd(t.day);
  registers_[s + 5] = Bcd(t.month);
  registers_[s + 6] = Bcd(t.year % 100);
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
