// The loader's three operations: arguments, attempts with a fresh reset,
// the check results of a load and of CheckFpgaLoaded, ResetFpga.
#include <algorithm>

#include "FpgaLoadFixture.h"

namespace simtest {
namespace {

TEST_F(FpgaLoadTest, SuccessfulLoadPrintsItsLinesAndLeavesTheLoadedMarker) {
  uint64_t start = board->clock.NowNs();
  ASSERT_EQ(Load(Pattern(40)), FPGA_LOAD_SUCCESS);
  EXPECT_EQ(Console(), std::string(kSendBegin) + kSendDone + kCheckDone);
  // 0x79 in register 4 is the value the later tests also expect after every good load and never
  // after a failed one.
  EXPECT_EQ(Fpga().Register(4), 0x79u);
  EXPECT_EQ(Fpga().Register(90), 1u);  // the logic reset released again
  EXPECT_EQ(Fpga().ProgramPulses(), 1u);
  EXPECT_GE(board->clock.NowNs() - start, 151000000u);  // 1 ms and 150 ms around the reset register
  EXPECT_EQ(loader->CheckFpgaLoaded(), FPGA_CHECK_LOADED);
}

// A null image or zero length prints the message once in each of the three attempts; a bad mode
// returns the same code silently. No program pulse and no frame means the arguments are checked
// before any reset.
TEST_F(FpgaLoadTest, RefusesBadArgumentsInEachOfItsThreeAttempts) {
  std::vector<uint8_t> image = Pattern(16);
  const struct {
    const char *name;
    UINT32 mode;
    const UINT8 *image;
    UINT32 length;
    std::string console;
  } cases[] = {
      {"no image", 0, nullptr, 16, Repeat(kBadArgument, 3)},
      {"length 0", 0, image.data(), 0, Repeat(kBadArgument, 3)},
      {"mode 2", 2, image.data(), 16, ""},
      {"mode -1", 0xFFFFFFFFu, image.data(), 16, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    board->consoleUart->Clear();
    EXPECT_EQ(loader->LoadFpgaImage(c.mode, c.image, c.length), FPGA_LOAD_BAD_ARGUMENT);
    EXPECT_EQ(Console(), c.console);
  }
  EXPECT_EQ(Fpga().ProgramPulses(), 0u);
  EXPECT_EQ(Spi().FramesSent(), 0u);
}

// With n failures and n below three, the load succeeds after n + 1 pulses. Three failures use all
// three attempts and return FPGA_LOAD_DONE_NEVER_HIGH.
TEST_F(FpgaLoadTest, FailedCheckIsRetriedWithAFreshResetUpToThreeAttempts) {
  allowFpgaRefusals = true;  // the check writes the reset register of absent logic
  const std::string failedAttempt = std::string(kSendBegin) + kSendDone + kCheckError2;
  const std::string goodAttempt = std::string(kSendBegin) + kSendDone + kCheckDone;
  const struct {
    unsigned failures;
    INT32 result;
    uint64_t pulses;
    std::string console;
  } cases[] = {
      {1, FPGA_LOAD_SUCCESS, 2, failedAttempt + goodAttempt},
      {2, FPGA_LOAD_SUCCESS, 3, failedAttempt + failedAttempt + goodAttempt},
      {3, FPGA_LOAD_DONE_NEVER_HIGH, 3, Repeat(failedAttempt, 3)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failures);
    // A new board per case restarts the pulse count, the failure count and the console from zero.
    PowerOn(settings);
    Fpga().FailNextConfigurations(c.failures);
    std::vector<uint8_t> image = Pattern(50);
    EXPECT_EQ(Load(image), c.result);
    EXPECT_EQ(Console(), c.console);
    EXPECT_EQ(Fpga().ProgramPulses(), c.pulses);
    // The cap at 3 is there because there is no fourth attempt.
    EXPECT_EQ(Fpga().ConfigurationsFailed(), std::min<uint64_t>(c.failures, 3));
    // The stream of the last attempt alone: the reset cleared the others.
    EXPECT_EQ(Fpga().ReceivedStream(), Stream(image));
    // Register 4 keeps 0 when no attempt passed its check.
    EXPECT_EQ(Fpga().Register(4), c.result == FPGA_LOAD_SUCCESS ? 0x79u : 0u);
  }
}

// When the scratch register is wrong, the load and the later CheckFpgaLoaded call return the same
// code. When DONE never rises, the load and the check return different codes.
TEST_F(FpgaLoadTest, LoadAndCheckReportWhatTheFpgaShows) {
  allowFpgaRefusals = true;
  const struct {
    const char *name;
    void (*inject)(sim::Fpga &);
    INT32 load;
    const char *checkLine;
    INT32 check;
  } cases[] = {
      {"healthy", [](sim::Fpga &) {}, FPGA_LOAD_SUCCESS, kCheckDone, FPGA_CHECK_LOADED},
      {"DONE never rises", [](sim::Fpga &f) { f.SetDoneNeverRises(true); }, FPGA_LOAD_DONE_NEVER_HIGH, kCheckError2,
       FPGA_CHECK_DONE_LOW},
      {"scratch register wrong", [](sim::Fpga &f) { f.SetScratchWrong(true); }, FPGA_CHECK_SCRATCH_FAILED,
       kCheckError3, FPGA_CHECK_SCRATCH_FAILED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PowerOn(settings);
    c.inject(Fpga());
    EXPECT_EQ(Load(Pattern(24)), c.load);
    // Any failed check uses up all three attempts, and each attempt prints its own three lines.
    int attempts = c.load == FPGA_LOAD_SUCCESS ? 1 : 3;
    EXPECT_EQ(Console(), Repeat(std::string(kSendBegin) + kSendDone + c.checkLine, attempts));
    EXPECT_EQ(loader->CheckFpgaLoaded(), c.check);
  }
}

// A configured FPGA without register 4 set gives NO_MARKER. After ResetFpga, the check sees DONE
// low instead.
TEST_F(FpgaLoadTest, CheckWithoutOurMarkerOrAfterAResetSaysSo) {
  Fpga().ForceConfigured();  // logic loaded by something else
  EXPECT_EQ(loader->CheckFpgaLoaded(), FPGA_CHECK_NO_MARKER);
  ASSERT_EQ(Load(Pattern(24)), FPGA_LOAD_SUCCESS);
  EXPECT_EQ(loader->CheckFpgaLoaded(), FPGA_CHECK_LOADED);
  EXPECT_EQ(loader->ResetFpga(), FPGA_RESET_SUCCESS);
  EXPECT_EQ(loader->CheckFpgaLoaded(), FPGA_CHECK_DONE_LOW);
  EXPECT_EQ(Console(), std::string(kSendBegin) + kSendDone + kCheckDone);  // the others print nothing
}

TEST_F(FpgaLoadTest, ResetPullsTheProgramLineUntilDoneDropsAndReleasesIt) {
  ASSERT_EQ(Load(Pattern(24)), FPGA_LOAD_SUCCESS);
  uint64_t start = board->clock.NowNs();
  EXPECT_EQ(loader->ResetFpga(), FPGA_RESET_SUCCESS);
  EXPECT_GE(board->clock.NowNs() - start, 1060000u);  // one 1 ms poll and 60 µs after the release
  EXPECT_LT(board->clock.NowNs() - start, 1200000u);
  // There are two pulses: one from the load's attempt and one from ResetFpga.
  EXPECT_EQ(Fpga().ProgramPulses(), 2u);
  EXPECT_TRUE(Fpga().ProgramLine());
  EXPECT_FALSE(Fpga().Configured());
  EXPECT_EQ(board->gpioA->Direction() & 0x80u, 0x80u);  // left driving the line high
  EXPECT_EQ(board->gpioA->DataOut() & 0x80u, 0x80u);
}

// With DONE held high, the reset gives up after its polls. A load inside each attempt returns the
// reset's own code without sending anything.
TEST_F(FpgaLoadTest, DoneStuckHighFailsEveryAttemptAtTheReset) {
  Fpga().SetDoneStuckHigh(true);
  uint64_t start = board->clock.NowNs();
  EXPECT_EQ(loader->ResetFpga(), FPGA_RESET_DONE_STAYED_HIGH);
  EXPECT_GE(board->clock.NowNs() - start, 5060000u);  // five 1 ms polls
  EXPECT_EQ(Load(Pattern(24)), FPGA_RESET_DONE_STAYED_HIGH);
  EXPECT_EQ(Console(), "");  // no attempt got to sending
  EXPECT_EQ(Spi().FramesSent(), 0u);
  // The count is four: one pulse from ResetFpga and one from each of the load's three attempts.
  EXPECT_EQ(Fpga().ProgramPulses(), 4u);
  EXPECT_TRUE(Fpga().ProgramLine());
}

}  // namespace
}  // namespace simtest
