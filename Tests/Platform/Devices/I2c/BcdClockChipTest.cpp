// The clock chips: the board time as BCD registers in each chip's layout,
// latched at a start, read through an auto-incrementing pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Devices/I2c/BcdClockChip.h"

namespace sim {
namespace {

constexpr uint64_t kNs = 1000000000u;

// Writes the address byte (address shifted left, low bit 0) and then the register pointer. A
// repeated start follows, and each read returns the next register.
std::vector<uint8_t> ReadRegisters(BcdClockChip &chip, uint8_t first, unsigned count) {
  chip.Start();
  chip.WriteByte(uint8_t(chip.Address() * 2));
  chip.WriteByte(first);
  chip.Start();
  std::vector<uint8_t> bytes;
  for (unsigned i = 0; i < count; ++i) bytes.push_back(chip.ReadByte());
  return bytes;
}

// Checks the calendar fields that the chips encode in BCD, without the round trip back to seconds.
TEST(CivilTimeTest, CalendarFieldsOfBoardTimes) {
  const struct {
    uint64_t seconds;
    CivilTime expected;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0, 4}},
      {946684800, {2000, 1, 1, 0, 0, 0, 0, 6}},
      {951782400, {2000, 2, 29, 0, 0, 0, 0, 2}},
      {1709251199, {2024, 2, 29, 23, 59, 59, 0, 4}},
      {1709251200, {2024, 3, 1, 0, 0, 0, 0, 5}},
      {4102444799, {2099, 12, 31, 23, 59, 59, 0, 4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    CivilTime t = CivilTimeOf(c.seconds * kNs);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek);
  }
}

TEST(BcdClockChipTest, EachChipShowsTheTimeInItsLayout) {
  uint64_t now = 1709251199 * kNs + 370000000;  // 2024-02-29 23:59:59.37, a Thursday
  BcdClockChip rtc(BcdClockChip::Kind::RtcChip, [&] { return now; });
  EXPECT_EQ(rtc.Address(), 0x68);
  // The RTC layout is hundredths (0.37 s gives 0x37), seconds, minutes, hours, weekday 4, day,
  // month, then the two-digit year.
  EXPECT_EQ(ReadRegisters(rtc, 0, 8), (std::vector<uint8_t>{0x37, 0x59, 0x59, 0x23, 4, 0x29, 0x02, 0x24}));
  // The pointer wraps at the last of the 16 registers.
  EXPECT_EQ(ReadRegisters(rtc, 15, 2), (std::vector<uint8_t>{0, 0x37}));

  BcdClockChip alt(BcdClockChip::Kind::RegisterClock, [&] { return now; });
  EXPECT_EQ(alt.Address(), 0x48);
  // The RegisterClock keeps its time from register 18. Its first byte reads 0 where the RTC shows
  // hundredths.
  EXPECT_EQ(ReadRegisters(alt, 18, 8), (std::vector<uint8_t>{0, 0x59, 0x59, 0x23, 4, 0x29, 0x02, 0x24}));
}

TEST(BcdClockChipTest, TimeIsLatchedAtTheStartOnly) {
  uint64_t now = 1709251199 * kNs;
  BcdClockChip rtc(BcdClockChip::Kind::RtcChip, [&] { return now; });
  rtc.Start();
  // Only the pointer is written, with no repeated start, so the reads return the time latched at
  // this Start.
  rtc.WriteByte(1);
  now += kNs;  // midnight passes between the start and the reads
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 7; ++i) bytes.push_back(rtc.ReadByte());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x59, 0x59, 0x23, 4, 0x29, 0x02, 0x24}));
  // A new start latches the new time, so day 0x01 and month 0x03 show that midnight has passed.
  EXPECT_EQ(ReadRegisters(rtc, 5, 2), (std::vector<uint8_t>{0x01, 0x03}));
  // Every Start latches: one direct call here and two inside ReadRegisters.
  EXPECT_EQ(rtc.Latches(), 3u);
}

TEST(BcdClockChipTest, OverrideShowsARawByteInPlaceOfTheTime) {
  BcdClockChip alt(BcdClockChip::Kind::RegisterClock, [] { return 946684800 * kNs; });
  // The override makes the month register show 0x13, which is not a valid BCD month. Reading from
  // 23 gives day 0x01, month 0x13 and year 0x00 for 2000-01-01.
  alt.SetRegisterOverride(alt.MonthRegister(), 0x13);
  EXPECT_EQ(ReadRegisters(alt, 23, 3), (std::vector<uint8_t>{0x01, 0x13, 0x00}));
  alt.ClearRegisterOverrides();
  // After the overrides are cleared, the month register shows the real January, 0x01.
  EXPECT_EQ(ReadRegisters(alt, 24, 1), (std::vector<uint8_t>{0x01}));
}

}  // namespace
}  // namespace sim
