// The board's calendar in 64 bits: date and time of day of board times to
// 2099, and back.
#include <gtest/gtest.h>

#include <cstdint>

#include "Board/Calendar.h"

namespace sim {
namespace {

// Nanoseconds per second. Board times are in nanoseconds, so each case's second count is scaled by
// this before it goes to CivilTimeOf.
constexpr uint64_t kNs = 1000000000u;

// The cases cover the epoch (a Thursday, so dayOfWeek 4), 2000-01-01 (a Saturday, 6) and the leap
// day of that century year. They also cover the last second before and the first second after
// 2024's leap day, and the last second of 2099.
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
    // The round trip means SecondsOfCivil must rebuild the exact second count from the fields, so
    // the two functions stay inverses over the whole range.
    EXPECT_EQ(SecondsOfCivil(t.year, t.month, t.day, t.hour, t.minute, t.second), c.seconds);
  }
}

}  // namespace
}  // namespace sim
