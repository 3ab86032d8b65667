// The free-running counter helpers: the rate from the clock register (a
// zero divider field, a rate beyond 32 bits), ticks per unit, a carry into
// the high word between two reads, and elapsed units.
#include <gtest/gtest.h>

#include "Devices/SysCtrl.h"
#include "Support/BoardFixture.h"
#include "Devices/FreeRunningCounter.h"
#include "Support/FreeRunningCounterStub.h"

#include <Library/BoardDevicesLib.h>

namespace {

constexpr uint32_t kClockOffset = 0x18;

uint32_t ClockRegister(uint32_t r, uint32_t f, uint32_t p1 = 1, uint32_t p2 = 1) {
  return (r & 0x3F) | ((f & 0xFFF) << 6) | ((p1 & 7) << 18) | ((p2 & 7) << 21);
}

class FreeRunningCounterTest : public simtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    counter.Replace(board->bus, board->counter.get());
  }
  void SetClock(uint32_t value) { board->sysCtrl->SetRegister(kClockOffset, value); }

  simtest::FreeRunningCounterStub counter;
};

TEST_F(FreeRunningCounterTest, RateComesFromTheRAndFFields) {
  struct Case {
    const char *name;
    uint32_t clock;
    uint32_t hz;
    uint32_t perMs;
    uint32_t perUs;
  } cases[] = {
      {"1 MHz", ClockRegister(25, 4), 1000000, 1000, 1},
      {"250 MHz", ClockRegister(1, 40), 250000000, 250000, 250},
      // P1 and P2 cancel out.
      {"post dividers", ClockRegister(1, 40, 7, 7), 250000000, 250000, 250},
      {"post dividers zero", ClockRegister(1, 40, 0, 0), 250000000, 250000, 250},
      // 25 MHz / 3 is 8,333,333 Hz, truncated before F multiplies it.
      {"truncating R", ClockRegister(3, 12), 25000000 / 3 * 12 / 4, 24999, 24},
      {"slower than 1 MHz", ClockRegister(63, 8), 25000000 / 63 * 8 / 4, 793, 0},
      // A zero field would divide by zero or stop the clock: the rate the
      // register has after a reset stands in.
      {"R zero", ClockRegister(0, 40), BOARD_COUNTER_DEFAULT_HZ, 100000, 100},
      {"F zero", ClockRegister(25, 0), BOARD_COUNTER_DEFAULT_HZ, 100000, 100},
      // 25 MHz x 4095 / 4 = 25.6 GHz: beyond 32 bits, yet the tick counts
      // are right.
      {"beyond 32 bits", ClockRegister(1, 4095), 0xFFFFFFFFu, 25593750, 25593},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetClock(c.clock);
    EXPECT_EQ(TimerGetFrequency(), c.hz);
    EXPECT_EQ(TimerTicksPerUnit(1000), c.perMs);
    EXPECT_EQ(TimerTicksPerUnit(1000000), c.perUs);
  }
  EXPECT_EQ(TimerTicksPerUnit(0), 0u);
}

TEST_F(FreeRunningCounterTest, ReadingAcrossACarryTakesTheLowWordAgain) {
  // No carry between the reads: one read of each word... and a second high.
  counter.Set(0x500000010ull, 0x10);
  EXPECT_EQ(TimerReadCounter64(), 0x500000010ull);
  EXPECT_EQ(counter.LowReads(), 1u);
  // The low word wraps right after it is read: the pair (5, 0xFFFFFFF8)
  // would be 4 GiB in the past; the counter is read again under high 6.
  counter.Set(0x5FFFFFFF8ull, 0x10);
  EXPECT_EQ(TimerReadCounter64(), 0x600000008ull);
  EXPECT_EQ(counter.LowReads(), 3u);
  UINT32 high = 0, low = 0;
  counter.Set(0x7FFFFFFF0ull, 0x20);
  TimerReadCounter(&high, &low);
  EXPECT_EQ(high, 8u);
  EXPECT_EQ(low, 0x10u);
}

TEST_F(FreeRunningCounterTest, ElapsedUnitsUseTheWhole64BitDifference) {
  struct Case {
    uint64_t start, end;
    uint32_t ticksPerUnit;
    uint32_t units;
  } cases[] = {
      {1000, 8999, 1000, 7},
      {0xFFFFF000ull, 0x100001000ull, 1, 0x2000},
      {0, 10ull << 32, 1000, uint32_t((10ull << 32) / 1000)},
      {5, 5 + 1234, 0, 1234},  // no rate: a unit is a tick
      {0, 1ull << 40, 1, 0xFFFFFFFFu},  // saturates
  };
  for (const Case &c : cases) EXPECT_EQ(TimerElapsedUnits(c.start, c.end, c.ticksPerUnit), c.units);
}

}  // namespace

namespace {

TEST_F(FreeRunningCounterTest, SecondsAreTheWholeCountOverTheRate) {
  SetClock(ClockRegister(1, 16));  // 100 MHz
  struct {
    uint64_t count;
    uint32_t seconds;
  } const cases[] = {
      {0, 0},
      {99'999'999, 0},
      {100'000'000, 1},
      {uint64_t(42) * 100'000'000 + 5, 42},
      // Past a turn of the low word: high x (0xFFFFFFFF / f) would say 42.
      {uint64_t(1) << 32, 42},
      {uint64_t(1000) * 100'000'000, 1000},
  };
  for (const auto &c : cases) {
    counter.Set(c.count, 0);
    EXPECT_EQ(TimerGetSeconds(), c.seconds) << c.count;
  }
  SetClock(0);  // no divider: the default rate, never a division by zero
  counter.Set(uint64_t(BOARD_COUNTER_DEFAULT_HZ) * 7, 0);
  EXPECT_EQ(TimerGetSeconds(), 7u);
}

}  // namespace
