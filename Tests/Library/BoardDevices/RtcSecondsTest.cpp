// The board's clock read through whichever chip the hardware version
// selects: seconds since 1970 and the date and time fields.
#include "Library/BoardDevices/ClockBoardFixture.h"

namespace clocktest {
namespace {

using RtcSecondsTest = ClockBoardTest;

// Every date must give the same seconds on the register clock, on the RTC chip and on version 31.
// The leap day 2024-02-29 23:59:58 lands two seconds before 1709251200, the start of 2024-03-01.
TEST_F(RtcSecondsTest, SecondsSince1970FromEitherChip) {
  const struct {
    const char *clock;
    uint32_t seconds;
  } dates[] = {
      {"2024-03-01 00:00:00", 1709251200u},
      {"2000-01-01 00:00:00", 946684800u},
      {"2024-02-29 23:59:58", 1709251198u},
      {"2000-12-31 12:34:56", 978266096u},
      {"2099-12-31 23:59:58", 4102444798u},
  };
  for (uint32_t version : {kRegisterClockVersion, kRtcChipVersion, 31u}) {
    for (const auto &date : dates) {
      SCOPED_TRACE(testing::Message() << "version " << version << " " << date.clock);
      PowerOn(version, date.clock);
      uint32_t seconds = 0;
      ASSERT_EQ(RtcGetSeconds(&seconds), 0) << Console();
      EXPECT_EQ(seconds, date.seconds);
      EXPECT_EQ(Bus0().Unacknowledged(), 0u);  // only the fitted chip was addressed
    }
  }
}

// Board 1477 is read with both chips, and the year field keeps only its last two digits (2031
// gives 31).
TEST_F(RtcSecondsTest, DateAndTimeFieldsAsTheChipKeepsThem) {
  for (uint32_t version : {kRegisterClockVersion, kRtcChipVersion}) {
    SCOPED_TRACE(version);
    PowerOn(version, "2031-07-09 08:07:06", 1477);
    BOARD_RTC_TIME time = {};
    ASSERT_EQ(RtcReadTime(&time), EFI_SUCCESS);
    EXPECT_EQ(time.ucYear, 31);
    EXPECT_EQ(time.ucMonth, 7);
    EXPECT_EQ(time.ucDay, 9);
    EXPECT_EQ(time.ucHour, 8);
    EXPECT_EQ(time.ucMinute, 7);
    EXPECT_EQ(time.ucSecond, 6);
  }
  // A null output is refused by both readers, each with its own failure value.
  EXPECT_EQ(RtcReadTime(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RtcGetSeconds(nullptr), -1);
}

// The clock runs with the board: a later read gives a later time.
TEST_F(RtcSecondsTest, ClockAdvancesWithTheBoard) {
  uint32_t first = 0, second = 0;
  ASSERT_EQ(RtcGetSeconds(&first), 0);
  // 90ull keeps 90 × 10^9 ns in 64 bits, since the product is beyond 32 bits.
  board->clock.Advance(90ull * 1000000000u);
  ASSERT_EQ(RtcGetSeconds(&second), 0);
  EXPECT_EQ(second, first + 90);
}

TEST_F(RtcSecondsTest, ReadersRefuseMissingOutputs) {
  uint8_t a = 0, b = 0, c = 0, d = 0;
  // Every reader is called while this array is built, in array order, before the loop checks any
  // result.
  const struct {
    int result;
    const char *message;
  } cases[] = {
      {RTC_GetDate(&a, &b, nullptr, &d), "\n\r error ! pbyData value is NULL\n\r"},
      {RTC_GetTime(&a, nullptr, &c), "\n\r error !  RTC_GetTime 's param is NULL\n\r"},
      {dwI2CReadReg(nullptr, 19), "\n\r[dwI2CReadReg]:Input param (pbyData==NULL)"},
      {RtcAltGetTime(nullptr, &b, &c), "\n\rGetTime:pointer NULL"},
      {RtcAltGetDate(&a, nullptr, &c, &d), ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.result, -1) << c.message;
    EXPECT_NE(Console().find(c.message), std::string::npos) << c.message;
  }
  // No reader wrote to bus 0, so all five refused before addressing a chip.
  EXPECT_EQ(Bus0().BytesWritten(), 0u);
}

}  // namespace
}  // namespace clocktest
