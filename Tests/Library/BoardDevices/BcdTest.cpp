// Bad BCD from the clock chip: every field is checked before it is used,
// so a month of 13 cannot index past the 12 months, and the read fails.
#include "Library/BoardDevices/ClockBoardFixture.h"

namespace clocktest {
namespace {

using BcdTest = ClockBoardTest;

// Field offsets from the chip's seconds register.
enum Field { kSeconds = 0, kMinutes = 1, kHours = 2, kDay = 4, kMonth = 5, kYear = 6 };

TEST_F(BcdTest, ReadFailsOnAFieldOutsideItsRange) {
  const struct {
    Field field;
    uint8_t raw;
    const char *message;  // empty: the value is valid
  } cases[] = {
      {kMonth, 0x13, "invalid month value 0x13"},
      {kMonth, 0x00, "invalid month value 0x0"},
      {kMonth, 0x0A, "invalid month value 0xa"},
      {kMonth, 0x12, ""},
      {kDay, 0x00, "invalid day value 0x0"},
      {kDay, 0x32, "invalid day value 0x32"},
      {kDay, 0x31, ""},
      {kHours, 0x24, "invalid hours value 0x24"},
      {kMinutes, 0x60, "invalid minutes value 0x60"},
      {kSeconds, 0x5A, "invalid seconds value 0x5a"},
      {kYear, 0xA0, "invalid year value 0xa0"},
      {kYear, 0x99, ""},
  };
  for (uint32_t version : {kRegisterClockVersion, kRtcChipVersion}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << "version " << version << " field " << c.field << " raw 0x" << std::hex
                                      << unsigned(c.raw));
      PowerOn(version, "2024-03-01 00:00:00");
      Chip().SetRegisterOverride(Chip().SecondsRegister() + c.field, c.raw);
      bool valid = c.message[0] == '\0';
      uint32_t seconds = 0;
      EXPECT_EQ(RtcGetSeconds(&seconds), valid ? 0 : -1);
      BOARD_RTC_TIME time = {};
      EXPECT_EQ(RtcReadTime(&time), valid ? EFI_SUCCESS : EFI_DEVICE_ERROR);
      if (!valid) {
        EXPECT_NE(Console().find(c.message), std::string::npos) << Console();
        EXPECT_EQ(time.ucMonth + time.ucDay + time.ucYear + time.ucHour + time.ucMinute + time.ucSecond, 0);
      }
    }
  }
}

// The tens bits each field does not use are masked before the check.
TEST_F(BcdTest, UnusedTensBitsAreIgnored) {
  PowerOn(kRtcChipVersion, "2024-03-01 00:00:00");
  Chip().SetRegisterOverride(Chip().SecondsRegister() + kMonth, 0xE3);  // month 3 with bits 5-7 set
  Chip().SetRegisterOverride(Chip().SecondsRegister() + kSeconds, 0x80);  // seconds 0, bit 7 set
  uint32_t seconds = 0;
  ASSERT_EQ(RtcGetSeconds(&seconds), 0) << Console();
  EXPECT_EQ(seconds, 1709251200u);
}

}  // namespace
}  // namespace clocktest
