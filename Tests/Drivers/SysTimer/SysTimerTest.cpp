// SysTimer on the board's timer block and interrupt controller: the start-up
// register sequence, ticks on the virtual clock, periods and the protocol's
// refusals, and the fatal start-up failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/RunControl.h"
#include "Devices/InterruptController.h"
#include "Devices/SysCtrl.h"
#include "Devices/SysTimerBlock.h"
#include "Support/BoardFixture.h"
#include "SysTimer.h"

namespace {

// One millisecond in nanoseconds, the step Run moves the clock by.
constexpr uint64_t kMsNs = 1'000'000;

// For each tick, the period handed to the handler and the TPL at the moment of the call.
struct TickLog {
  std::vector<uint64_t> periods;
  std::vector<EFI_TPL> tpls;
};
// RecordTick takes no context, so it reaches the fixture's TickLog through this pointer. The
// pointer is null outside a fixture test.
TickLog *gTicks = nullptr;

VOID EFIAPI RecordTick(UINT64 Time) {
  gTicks->periods.push_back(Time);
  gTicks->tpls.push_back(sim::FirmwareCore::Active()->CurrentTpl());
}
// A second handler, different from RecordTick, for the refusal checks.
VOID EFIAPI OtherTick(UINT64) {}

class SysTimerTest : public simtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // The log is hooked up before the entry point runs.
    gTicks = &ticks;
    ASSERT_EQ(SysTimerEntryPoint(board->core.CreateImageHandle("SysTimer"), board->core.SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(board->core.BootServices()->LocateProtocol(&gEfiTimerArchProtocolGuid, nullptr, (VOID **)&timer),
              EFI_SUCCESS);
  }
  void TearDown() override {
    gTicks = nullptr;
    BoardTest::TearDown();
  }
  void Run(uint64_t ns) {
    // The clock moves in 1 ms steps. A length that is not a whole number of milliseconds is
    // rounded up to the next step, for example 2.5 ms runs 3 steps.
    for (uint64_t t = 0; t < ns; t += kMsNs) board->clock.Advance(kMsNs);
  }
  std::vector<std::string> InterruptCalls() {
    std::vector<std::string> calls;
    // Each call becomes "operation source", such as "enable 40".
    for (const auto &c : board->interruptController->Calls()) calls.push_back(c.operation + " " + std::to_string(c.source));
    return calls;
  }

  EFI_TIMER_ARCH_PROTOCOL *timer = nullptr;
  TickLog ticks;
};

TEST_F(SysTimerTest, ASecondTimerRefusesToLoadAndTouchesNothing) {
  // System-control register 0 and the interrupt-controller call count are taken before the second
  // load, so the load can be shown to change neither.
  uint32_t sysCtrl = board->sysCtrl->Register(0);
  size_t interruptCalls = board->interruptController->Calls().size();
  EXPECT_EQ(SysTimerEntryPoint(board->core.CreateImageHandle("SysTimer 2"), board->core.SystemTable()),
            EFI_ALREADY_STARTED);
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(board->core.BootServices()->LocateHandleBuffer(ByProtocol, &gEfiTimerArchProtocolGuid, nullptr, &count,
                                                           &handles),
            EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  board->core.BootServices()->FreePool(handles);
  EXPECT_EQ(board->sysCtrl->Register(0), sysCtrl);
  EXPECT_EQ(board->interruptController->Calls().size(), interruptCalls);
}

TEST_F(SysTimerTest, StartUpProgramsTheDefaultTickInTheRegisterOrder) {
  // Bits 0x78000 of system-control register 0 are all set after start-up.
  EXPECT_EQ(board->sysCtrl->Register(0) & 0x78000u, 0x78000u);
  using W = sim::SysTimerBlock;
  // The timer's writes in order. The period is in 100 ns units, so 100000 is 10 ms, as PeriodNs
  // confirms. The load is the period times 14.4: 100000 × 14.4 = 1440000.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {W::kControl, 0},                                                    // SetTimerPeriod(0)
      {W::kControl, 0},       {W::kLoad, 1439999}, {W::kLoad, 1440000},   // SetTimerPeriod(100000)
      {W::kValue, 0},         {W::kLoad, 1440000}, {W::kControl, 0xE0},
      {W::kControl, 0xE0},    {W::kControl, 0xE0},
  };
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto &w : board->sysTimer->Writes()) writes.push_back({w.offset, w.value});
  EXPECT_EQ(writes, expected);
  // Source 40 is disabled, then the handler is registered, then it is enabled.
  EXPECT_EQ(InterruptCalls(), (std::vector<std::string>{"disable 40", "register 40", "enable 40"}));
  UINT64 period = 0;
  ASSERT_EQ(timer->GetTimerPeriod(timer, &period), EFI_SUCCESS);
  EXPECT_EQ(period, 100000u);
  EXPECT_EQ(board->sysTimer->PeriodNs(), 10 * kMsNs);
}

TEST_F(SysTimerTest, EveryTickIsAcknowledgedAndReachesTheHandlerAtHighLevel) {
  ASSERT_EQ(timer->RegisterHandler(timer, RecordTick), EFI_SUCCESS);
  // 100 ms at a 10 ms period is 10 ticks, and one either way is allowed. The handler runs at
  // TPL_HIGH_LEVEL, and afterwards the level is back to TPL_APPLICATION with every interrupt
  // cleared and acknowledged.
  Run(100 * kMsNs);
  ASSERT_GE(ticks.periods.size(), 9u);
  EXPECT_LE(ticks.periods.size(), 11u);
  for (size_t i = 0; i < ticks.periods.size(); ++i) {
    EXPECT_EQ(ticks.periods[i], 100000u);
    EXPECT_EQ(ticks.tpls[i], TPL_HIGH_LEVEL);
  }
  EXPECT_EQ(board->sysTimer->Cleared(), board->sysTimer->Interrupts());
  EXPECT_EQ(board->interruptController->OutstandingEoi(), 0u);
  EXPECT_EQ(board->core.CurrentTpl(), TPL_APPLICATION);
}

TEST_F(SysTimerTest, ThePeriodSetIsThePeriodTheTimerRunsAt) {
  ASSERT_EQ(timer->RegisterHandler(timer, RecordTick), EFI_SUCCESS);
  ASSERT_EQ(timer->SetTimerPeriod(timer, 200000), EFI_SUCCESS);
  // 200000 × 14.4 = 2880000 counts for the 20 ms period, so 200 ms gives about 10 ticks again.
  EXPECT_EQ(board->sysTimer->Load(), 2880000u);
  Run(200 * kMsNs);
  EXPECT_GE(ticks.periods.size(), 9u);
  EXPECT_LE(ticks.periods.size(), 11u);
  for (uint64_t p : ticks.periods) EXPECT_EQ(p, 200000u);
  UINT64 period = 0;
  ASSERT_EQ(timer->GetTimerPeriod(timer, &period), EFI_SUCCESS);
  EXPECT_EQ(period, 200000u);

  // A period of 0 stops the timer: no more ticks, the block is not running, and source 40 is
  // disabled.
  ASSERT_EQ(timer->SetTimerPeriod(timer, 0), EFI_SUCCESS);
  ASSERT_EQ(timer->GetTimerPeriod(timer, &period), EFI_SUCCESS);
  EXPECT_EQ(period, 0u);
  size_t before = ticks.periods.size();
  Run(100 * kMsNs);
  EXPECT_EQ(ticks.periods.size(), before);
  EXPECT_FALSE(board->sysTimer->Running());
  EXPECT_FALSE(board->interruptController->Enabled(40));
}

TEST(SysTimerLoadTest, LoadValuesFollowThePeriod) {
  struct {
    uint64_t period;
    uint32_t load;
  } const cases[] = {
      {100000, 1440000}, {200000, 2880000}, {10000, 144000}, {1, 14}, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu},
      {300000000, 0xFFFFFFFFu},
  };
  for (const auto &c : cases) EXPECT_EQ(TimerLoadForPeriod(c.period), c.load) << c.period;
}

TEST_F(SysTimerTest, TheProtocolRefusesWhatItCannotDo) {
  // A null handler is refused while none is registered. Once one is registered, a different
  // handler is refused, null unregisters it, and then a new handler is accepted.
  EXPECT_EQ(timer->RegisterHandler(timer, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(timer->RegisterHandler(timer, RecordTick), EFI_SUCCESS);
  EXPECT_EQ(timer->RegisterHandler(timer, OtherTick), EFI_ALREADY_STARTED);
  EXPECT_EQ(timer->RegisterHandler(timer, nullptr), EFI_SUCCESS);
  EXPECT_EQ(timer->RegisterHandler(timer, OtherTick), EFI_SUCCESS);
  EXPECT_EQ(timer->GetTimerPeriod(timer, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(timer->GenerateSoftInterrupt(timer), EFI_UNSUPPORTED);
}

TEST(SysTimerStartTest, WithoutTheInterruptControllerTheStartHaltsOnItsAssertion) {
  // A bare board without the fixture, with the interrupt controller's protocol removed before
  // SysTimer starts.
  sim::Board board;
  UefiLibConstructor(nullptr, board.core.SystemTable());
  EFI_BOOT_SERVICES *bs = board.core.BootServices();
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(bs->LocateHandleBuffer(ByProtocol, &gInterruptControllerProtocolGuid, nullptr, &count, &handles),
            EFI_SUCCESS);
  ASSERT_EQ(bs->UninstallProtocolInterface(handles[0], &gInterruptControllerProtocolGuid,
                                           board.interruptController->Interface()),
            EFI_SUCCESS);
  bs->FreePool(handles);
  // If the clock passes one more second, the run is ended as Halted.
  board.clock.SetTimeLimit(
      board.clock.NowNs() + 1'000'000'000ull,
      [](void *, uint64_t now) {
        sim::RunEnd end;
        end.outcome = sim::RunOutcome::Halted;
        end.timeNs = now;
        sim::EndRun(end);
      },
      nullptr);
  // RunGuarded runs the entry point and returns how the run ended.
  sim::RunEnd end = sim::RunGuarded(
      [&] { SysTimerEntryPoint(board.core.CreateImageHandle("SysTimer"), board.core.SystemTable()); });
  EXPECT_EQ(end.outcome, sim::RunOutcome::Halted);
  const std::string &console = board.consoleUart->Text();
  // rfind at position 0 is a prefix check: the console must start with the assertion for the Not
  // Found status.
  EXPECT_EQ(console.rfind("\nASSERT_EFI_ERROR (Status = Not Found)\nASSERT Drivers/SysTimer/Timer(", 0), 0u)
      << console;
  EXPECT_NE(console.find("): !EFI_ERROR (Status)\n"), std::string::npos);
  // The assertion comes before any write to the timer block.
  EXPECT_TRUE(board.sysTimer->Writes().empty());
  // The board was local, so the globals UefiLibConstructor set must not outlive it.
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

}  // namespace
