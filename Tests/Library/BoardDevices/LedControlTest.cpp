// The status LEDs through the board's GPIO lines and LED model: reasons per
// board, fixed states, blink timers on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/StatusLeds.h"
#include "Support/BoardFixture.h"

#include <Library/BoardDevicesLib.h>

namespace {

constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr uint64_t kStepNs = 1'000'000;

// Each test gets a board built by StartBoard, whose LED state must be created before any LED call.
// Tests that never call StartBoard use board 1452 from SetUp.
class LedControlTest : public simtest::BoardTest {
 protected:
  // Rebuilds the whole board so that the new boardId in settings takes effect. The ASSERT only
  // leaves this helper on failure, not the calling test.
  void StartBoard(uint16_t boardId) {
    // Skipped while no board has been built yet, so the first start from SetUp does not tear down
    // first.
    if (board != nullptr) BoardTest::TearDown();
    settings.boardId = boardId;
    BoardTest::SetUp();
    ASSERT_NE(LedStateCreate(), nullptr);
  }
  void SetUp() override { StartBoard(1452); }
  sim::StatusLeds &Leds() { return *board->statusLeds; }
  // Settled changes of one LED within the next `ns` of board time.
  std::vector<unsigned> StatesOver(unsigned led, uint64_t ns) {
    // Changes already recorded are counted first, so only those settled inside this window are
    // returned.
    size_t before = Leds().SettledChanges().size();
    // The clock moves in whole kStepNs steps, so a window is rounded up. For example, 1.5 ms of
    // board time runs the steps at 0 and 1 ms and advances 2 ms; kSecondNs is 1000 steps.
    for (uint64_t step = 0; step < ns; step += kStepNs) board->clock.Advance(kStepNs);  // as a running CPU does
    std::vector<unsigned> states;
    std::vector<sim::StatusLeds::Change> all = Leds().SettledChanges();
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].led == led) states.push_back(all[i].state);
    }
    return states;
  }
};

// BOOTING opens one blink event, and each reason here must close it (open events go from 1 to 0).
// It must also set both LEDs and leave them with no settled change for a full second.
TEST_F(LedControlTest, ReasonsWithAFixedStateSetItAndStopTheBlink) {
  struct {
    uint16_t board;
    uint32_t reason;
    unsigned led1;  // expected states; 3 is dark, as at power-on
    unsigned led2;
  } const cases[] = {
      {1452, 1, 3, 1},  {1452, 11, 3, 0}, {1452, 13, 0, 0}, {1452, 15, 1, 1}, {1460, 15, 1, 1},
      {1461, 11, 3, 3}, {1461, 15, 1, 1}, {1462, 15, 1, 1}, {1477, 15, 1, 1}, {1484, 11, 3, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.board) + " reason " + std::to_string(c.reason));
    StartBoard(c.board);
    ASSERT_EQ(LedShowReason(LED_REASON_BOOTING), EFI_SUCCESS);
    ASSERT_EQ(board->core.OpenEventCount(), 1u);
    EXPECT_EQ(LedShowReason(c.reason), EFI_SUCCESS);
    EXPECT_EQ(board->core.OpenEventCount(), 0u);
    EXPECT_EQ(Leds().State(1), c.led1);
    EXPECT_EQ(Leds().State(2), c.led2);
    EXPECT_TRUE(StatesOver(1, kSecondNs).empty());
    EXPECT_TRUE(StatesOver(2, kSecondNs).empty());
  }
}

// LOADING and then BOOTING reuse a single event. Nine to eleven changes a second means a toggle
// roughly every 100 ms, while three to five means a slower blink; the ranges allow for the timer's
// phase.
TEST_F(LedControlTest, LoadingThenBootingKeepsOneEventAndSlowsTheBlink) {
  ASSERT_EQ(LedShowReason(LED_REASON_LOADING), EFI_SUCCESS);
  std::vector<unsigned> fast = StatesOver(2, kSecondNs);
  ASSERT_EQ(LedShowReason(LED_REASON_BOOTING), EFI_SUCCESS);
  EXPECT_EQ(board->core.OpenEventCount(), 1u);
  std::vector<unsigned> slow = StatesOver(2, kSecondNs);
  EXPECT_GE(fast.size(), 9u);
  EXPECT_LE(fast.size(), 11u);
  EXPECT_GE(slow.size(), 3u);
  EXPECT_LE(slow.size(), 5u);
  // The 1-2 toggle: the LED alternates between states 1 and 2.
  for (size_t i = 0; i < slow.size(); ++i) EXPECT_EQ(slow[i], (slow[0] == 1) == (i % 2 == 0) ? 1u : 2u) << i;
  EXPECT_TRUE(StatesOver(1, kSecondNs).empty());
}

// After three reasons there is still one open event, so each reason replaces the running blink
// rather than adding one.
TEST_F(LedControlTest, BoardsOfTheSecondTableBlinkLed1) {
  StartBoard(1477);
  for (uint32_t reason : {1u, 9u, 14u}) {
    ASSERT_EQ(LedShowReason(reason), EFI_SUCCESS);
    EXPECT_GE(StatesOver(1, kSecondNs).size(), 3u);
  }
  EXPECT_EQ(board->core.OpenEventCount(), 1u);
}

TEST_F(LedControlTest, AReasonTheBoardDoesNotShowIsRefusedAndChangesNothing) {
  struct {
    uint16_t board;
    uint32_t reason;
  } const cases[] = {{1477, 13}, {1477, 10}, {1452, 2}, {1461, 16}};
  for (const auto &c : cases) {
    StartBoard(c.board);
    char expected[64];
    // %x prints no leading zeros, so reason 13 must appear as 0xd. 64 bytes hold the longest
    // message here.
    std::snprintf(expected, sizeof(expected), "\n[LedDrvDxe]: Input para error (0x%x)!", c.reason);
    EXPECT_EQ(LedShowReason(c.reason), EFI_INVALID_PARAMETER);
    EXPECT_NE(Console().find(expected), std::string::npos) << Console();
    EXPECT_EQ(Leds().ChangeCount(), 0u);
  }
}

// Board 1234 accepts every reason from 0 to 20 with success, yet it drives no LED, opens no event
// and prints nothing.
TEST_F(LedControlTest, OtherBoardsShowNothing) {
  StartBoard(1234);
  for (uint32_t reason = 0; reason <= 20; ++reason) EXPECT_EQ(LedShowReason(reason), EFI_SUCCESS) << reason;
  EXPECT_EQ(Leds().ChangeCount(), 0u);
  EXPECT_EQ(board->core.OpenEventCount(), 0u);
  EXPECT_EQ(Console(), "");
}

TEST_F(LedControlTest, BadLedTypesAndNotifyKindsAreRefused) {
  EXPECT_EQ(LedSetState(3, 0), EFI_INVALID_PARAMETER);
  // The two messages must appear adjacent and in this order, the parameter error first.
  EXPECT_NE(Console().find("\n[LedDrvDxe]: Input para error(LedType:0x3)!"
                           "\n[LedDrvDxe]: Fail to get Index of led(LedType:0x3, Err:Invalid Parameter)!"),
            std::string::npos)
      << Console();
  EXPECT_EQ(LedSetState(1, 4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LedStartBlink(0, LED_BLINK_SLOW, LED_NOTIFY_TOGGLE_1_2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LedStartBlink(1, LED_BLINK_SLOW, 2), EFI_UNSUPPORTED);
  // The console must carry the NULL-event message as well as the refusals' statuses.
  EXPECT_NE(Console().find("\n[LedDrvDxe]: mBspLedEvent[0] is NULL!"), std::string::npos);
  EXPECT_EQ(Leds().ChangeCount(), 0u);
}

// A period of 0 stops the toggling, but the event stays open (the count is still 1) and can be
// restarted.
TEST_F(LedControlTest, TheZeroTwoToggleAndAZeroPeriodThatStopsIt) {
  ASSERT_EQ(LedStartBlink(1, LED_BLINK_FAST, LED_NOTIFY_TOGGLE_0_2), EFI_SUCCESS);
  std::vector<unsigned> states = StatesOver(1, kSecondNs / 2);
  ASSERT_GE(states.size(), 4u);
  for (unsigned s : states) EXPECT_TRUE(s == 0 || s == 2) << s;
  ASSERT_EQ(LedStartBlink(1, 0, LED_NOTIFY_TOGGLE_0_2), EFI_SUCCESS);
  EXPECT_TRUE(StatesOver(1, kSecondNs).empty());
  EXPECT_EQ(board->core.OpenEventCount(), 1u);
}

// Each LED drives a pair of adjacent bank A lines: LED 1 uses 25 and 26, LED 2 uses 27 and 28.
// State 3 drives both lines low and state 2 drives both high.
TEST_F(LedControlTest, StatesFollowTheTableOnTheGpioLines) {
  struct {
    uint32_t led;
    uint32_t state;
    bool a;
    bool b;
  } const rows[] = {{1, 0, 1, 0}, {1, 1, 0, 1}, {1, 2, 1, 1}, {1, 3, 0, 0},
                    {2, 0, 1, 0}, {2, 1, 0, 1}, {2, 2, 1, 1}, {2, 3, 0, 0}};
  for (const auto &r : rows) {
    ASSERT_EQ(LedSetState(r.led, r.state), EFI_SUCCESS);
    unsigned line = r.led == 1 ? 25 : 27;
    EXPECT_EQ(board->gpioA->Level(line), r.a);
    EXPECT_EQ(board->gpioA->Level(line + 1), r.b);
    // Both direction bits of the pair must be set, with the two bits taken together as the value
    // 3.
    EXPECT_EQ((board->gpioA->Direction() >> line) & 3u, 3u);
    EXPECT_EQ(Leds().State(r.led), r.state);
  }
  // The FPGA's lines on the same bank are left alone.
  EXPECT_EQ(board->gpioA->Direction() & ~(0xFu << 25), 0u);
}

}  // namespace
