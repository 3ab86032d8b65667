// The free-running counter: its rate from the counter clock register, the
// 64-bit count in two words, and the clock step each low-word read takes.
#include <gtest/gtest.h>

#include "Devices/FreeRunningCounter.h"
#include "Support/SimTest.h"

namespace sim {
namespace {

class FreeRunningCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.Map("sysctrl", kSysCtrlBase, kSysCtrlSize, &sysctrl);
    bus.Map("counter", kFreeRunningCounterBase, kFreeRunningCounterSize, &counter);
  }
  void TearDown() override {
    simtest::ExpectNoUnownedAccess(bus);
    if (!expectRefusals) {
      for (const std::string &why : counter.Refused()) ADD_FAILURE() << why;
    }
  }
  uint32_t Low() { return bus.Read(kFreeRunningCounterBase, 4); }
  uint32_t High() { return bus.Read(kFreeRunningCounterBase + 4, 4); }

  VirtualClock clock;
  MmioBus bus{clock};
  SysCtrl sysctrl;
  FreeRunningCounter counter{clock, sysctrl, bus};
  bool expectRefusals = false;
};

TEST_F(FreeRunningCounterTest, CountsAtTheRateTheCounterClockRegisterGives) {
  struct Case {
    PllSettings pll;
    uint64_t ticksPerMillisecond;
  };
  const Case cases[] = {
      {{16, 1, 1, 1}, 100000},  // the reset value
      {{16, 2, 1, 1}, 50000},
      {{4, 5, 1, 1}, 5000},
      {{1, 63, 1, 1}, 99},       // 99.2 kHz: whole ticks only
      {{0, 1, 1, 1}, 0},         // no multiplier: stands
  };
  counter.SetReadStepNs(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "fbdiv " << c.pll.fbdiv << " refdiv " << c.pll.refdiv);
    sysctrl.SetPll(c.pll);  // the UART PLL must not matter
    bus.Write(kSysCtrlBase + kSysCtrlCounterClockOffset, 4, EncodePll(c.pll));
    counter.SetTicks(0);
    clock.Advance(1000000);
    EXPECT_EQ(counter.Ticks(), c.ticksPerMillisecond);
  }
}

TEST_F(FreeRunningCounterTest, CarriesTickFractionsSoSlowRatesDoNotDrift) {
  bus.Write(kSysCtrlBase + kSysCtrlCounterClockOffset, 4, EncodePll({1, 63, 1, 1}));  // 99206.349 Hz
  counter.SetReadStepNs(0);
  for (int i = 0; i < 1000; ++i) {
    clock.Advance(1000000);
    counter.Ticks();
  }
  EXPECT_EQ(counter.Ticks(), 99206u);  // one second, read every millisecond
}

TEST_F(FreeRunningCounterTest, BackToBackLowWordReadsMoveTheClockOnByTheStep) {
  const uint64_t steps[] = {0, 1000, 250};
  for (uint64_t step : steps) {
    SCOPED_TRACE(step);
    counter.SetReadStepNs(step);
    High();  // something else first: the next read starts a wait
    uint64_t before = clock.NowNs();
    uint32_t first = Low();
    EXPECT_EQ(clock.NowNs() - before, 50u);  // the access alone
    for (int i = 0; i < 3; ++i) {
      before = clock.NowNs();
      uint32_t next = Low();
      EXPECT_EQ(clock.NowNs() - before, 50 + step);  // polling: the access and the step
      EXPECT_EQ(next - first, (50 + step) / 10);  // 100 MHz: a tick per 10 ns
      first = next;
    }
    High();  // another access between: no longer polling
    before = clock.NowNs();
    Low();
    EXPECT_EQ(clock.NowNs() - before, 50u);
  }
  EXPECT_EQ(counter.LowWordReads(), 15u);
  EXPECT_EQ(counter.HighWordReads(), 6u);
}

TEST_F(FreeRunningCounterTest, HighWordCarriesTheTurnsOfTheLowWord) {
  counter.SetReadStepNs(0);
  counter.SetTicks(0x1FFFFFFF0ull);
  EXPECT_EQ(High(), 1u);
  EXPECT_EQ(Low(), 0xFFFFFFF0u + 10);  // two accesses of 50 ns at 100 MHz
  clock.Advance(1000);
  EXPECT_EQ(High(), 2u);
  EXPECT_EQ(Low(), 0x00000068u);  // 100 ticks of the wait, 10 of the accesses
}

TEST_F(FreeRunningCounterTest, RateChangeKeepsTheCountGoing) {
  counter.SetReadStepNs(0);
  clock.Advance(1000000);
  EXPECT_EQ(counter.Ticks(), 100000u);
  sysctrl.SetCounterClockRegister(EncodePll({16, 2, 1, 1}));  // 50 MHz from here
  clock.Advance(1000000);
  EXPECT_EQ(counter.Ticks(), 150000u);
}

TEST_F(FreeRunningCounterTest, WritesAreRefusedAndChangeNothing) {
  expectRefusals = true;
  counter.SetReadStepNs(0);
  bus.Write(kFreeRunningCounterBase, 4, 0);
  bus.Write(kFreeRunningCounterBase + 4, 4, 0x1234);
  ASSERT_EQ(counter.Refused().size(), 2u);
  EXPECT_EQ(counter.Refused()[1], "write of 0x1234 to the read-only counter at +0x4");
  EXPECT_EQ(High(), 0u);
  EXPECT_EQ(Low(), 20u);  // four accesses of 50 ns
}

}  // namespace
}  // namespace sim
