// Microsecond waits and elapsed time on the free-running counter, through
// the board's counter model.
#include <gtest/gtest.h>

#include <Library/BoardDevicesLib.h>

#include "Devices/FreeRunningCounter.h"
#include "Devices/SysCtrl.h"
#include "Support/BoardFixture.h"

namespace {

using sim::EncodePll;
using sim::PllSettings;

class FreeRunningCounterWaitTest : public simtest::BoardTest {
 protected:
  void SetClock(PllSettings pll) { board->sysCtrl->SetCounterClockRegister(EncodePll(pll)); }
  // Virtual time DelayMicroseconds(us) takes, in ns.
  uint64_t TimeOfDelay(UINT32 us) {
    uint64_t before = board->clock.NowNs();
    DelayMicroseconds(us);
    return board->clock.NowNs() - before;
  }
};

TEST_F(FreeRunningCounterWaitTest, FrequencyFollowsTheClockRegisterAndZeroFieldsGiveTheDefault) {
  struct Case {
    PllSettings pll;
    UINT64 hz;
  };
  const Case cases[] = {
      {{16, 1, 1, 1}, 100000000u},
      {{16, 1, 0, 0}, 100000000u},  // zero post dividers do not divide by zero
      {{4, 5, 3, 2}, 5000000u},
      {{1, 63, 1, 1}, 99206u},
      {{0xFFF, 1, 1, 1}, 25593750000ull},  // more than 32 bits hold
      {{16, 0, 1, 1}, BOARD_COUNTER_DEFAULT_HZ},
      {{0, 1, 1, 1}, BOARD_COUNTER_DEFAULT_HZ},
      {{40, 0, 0, 0}, BOARD_COUNTER_DEFAULT_HZ},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "F " << c.pll.fbdiv << " R " << c.pll.refdiv);
    SetClock(c.pll);
    EXPECT_EQ(TimerGetFrequency(), c.hz > 0xFFFFFFFFull ? 0xFFFFFFFFu : UINT32(c.hz));
  }
  EXPECT_EQ(BOARD_COUNTER_DEFAULT_HZ, sim::CounterClockHz(sim::SysCtrl::kDefaultCounterClock));
}

// Every wait lasts at least its time, whatever the counter's rate and the
// model's clock step per polling read, and overshoots it by less than one
// poll and two ticks.
TEST_F(FreeRunningCounterWaitTest, DelayMicrosecondsLastsAtLeastItsTime) {
  const PllSettings clocks[] = {{16, 1, 1, 1}, {4, 5, 1, 1}, {0xFFF, 1, 1, 1}, {1, 63, 1, 1}};
  const uint64_t steps[] = {0, 250, 1000, 5000};
  const UINT32 waits[] = {1, 10, 60, 1000, 150000};
  for (const PllSettings &clock : clocks) {
    SetClock(clock);
    double tickNs = 1e9 / double(sim::CounterClockHz(EncodePll(clock)));
    for (uint64_t step : steps) {
      board->counter->SetReadStepNs(step);
      for (UINT32 us : waits) {
        SCOPED_TRACE(testing::Message() << "F " << clock.fbdiv << " R " << clock.refdiv << " step " << step
                                        << " wait " << us);
        uint64_t took = TimeOfDelay(us);
        EXPECT_GE(took, uint64_t(us) * 1000);
        // The clock register and the first read, then at most one poll
        // (step and access) and two ticks past the time.
        EXPECT_LE(double(took), us * 1000.0 + 100 + (step + 50) + 2 * tickNs);
      }
    }
  }
}

TEST_F(FreeRunningCounterWaitTest, DelayMicrosecondsOfZeroReturnsWithoutReading) {
  uint64_t reads = board->counter->LowWordReads();
  EXPECT_EQ(TimeOfDelay(0), 0u);
  EXPECT_EQ(board->counter->LowWordReads(), reads);
}

TEST_F(FreeRunningCounterWaitTest, DelayMicrosecondsCountsRightAcrossATurnOfTheLowWord) {
  board->counter->SetReadStepNs(0);
  uint64_t plain = TimeOfDelay(10);
  board->counter->SetTicks(0xFFFFFFFFull - 300);  // turns over 3 µs into the wait
  EXPECT_EQ(TimeOfDelay(10), plain);
  EXPECT_GE(plain, 10000u);
}

TEST_F(FreeRunningCounterWaitTest, DelayMicrosecondsLongerThanOneTurnOfTheLowWordWaitsItAll) {
  board->counter->SetReadStepNs(1000000);  // 1 ms a read keeps this short
  uint64_t took = TimeOfDelay(100000000);  // 100 s: 10^10 ticks at 100 MHz
  EXPECT_GE(took, 100000000000ull);
  EXPECT_LE(took, 100002000000ull);
}

TEST_F(FreeRunningCounterWaitTest, StoppedCounterEndsTheWaitInsteadOfHoldingTheBoard) {
  SetClock({0, 1, 1, 1});
  board->counter->SetReadStepNs(0);
  uint64_t reads = board->counter->LowWordReads();
  DelayMicroseconds(10);
  EXPECT_EQ(board->counter->LowWordReads() - reads, 1000001u);  // the first read and the limit
}

TEST_F(FreeRunningCounterWaitTest, ElapsedMicrosecondsConvertsTicksAtTheCounterRate) {
  struct Case {
    PllSettings pll;
    UINT64 start, end, us;
  };
  const Case cases[] = {
      {{16, 1, 1, 1}, 1000, 1000, 0},
      {{16, 1, 1, 1}, 0, 100, 1},
      {{16, 1, 1, 1}, 0, 199, 1},                            // whole microseconds, rounded down
      {{16, 1, 1, 1}, 0xFFFFFF00ull, 0x100000000ull + 0x100, 5},  // across the low word's turn
      {{16, 1, 1, 1}, 0, 0x200000000ull, 85899345},          // beyond 32 bits of ticks
      {{16, 1, 1, 1}, 0, 0xFFFFFFFFFFFFFFFFull, 184467440737095516ull},  // no overflow
      {{4, 5, 1, 1}, 10, 5000010, 1000000},
      {{1, 63, 1, 1}, 0, 99206, 1000000},
      {{1, 63, 1, 1}, 0, 49603, 500000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    SetClock(c.pll);
    EXPECT_EQ(TimerElapsedMicroseconds(c.start, c.end), c.us);
  }
}

TEST_F(FreeRunningCounterWaitTest, CounterReadIsConsistentWhenTheLowWordTurnsBetweenReads) {
  board->counter->SetReadStepNs(1000);  // 100 ticks a low-word read
  for (UINT64 offset : {1ull, 50ull, 99ull, 105ull, 150ull}) {
    SCOPED_TRACE(offset);
    board->counter->SetTicks(0x700000000ull - offset);
    UINT64 before = board->counter->Ticks();
    UINT64 value = TimerReadCounter64();
    UINT64 after = board->counter->Ticks();
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
  }
}

}  // namespace
