// The FPGA on the board: configuration through the program line and the
// stream, the register bank of its logic, faults, and what survives a warm
// reset.
#include <gtest/gtest.h>

#include <Library/BoardBindingLib.h>

#include "Devices/Fpga/Fpga.h"
#include "Devices/Fpga/FpgaRegisterBank.h"
#include "Devices/GpioBank.h"
#include "Support/BoardFixture.h"

namespace sim {
namespace {

class FpgaTest : public simtest::BoardTest {
 protected:
  Fpga &Chip() { return *board->fpga; }
  // The program line pulled low and released again, as the firmware does.
  void PulseProgram() {
    MmioWrite32(kGpioBankABase + kGpioRegDirection, 1u << kFpgaProgramLine);
    MmioWrite32(kGpioBankABase + kGpioRegData, 0);
    MmioWrite32(kGpioBankABase + kGpioRegData, 1u << kFpgaProgramLine);
  }
  // DONE is read through bank A's input register, not from the chip, so the GPIO wiring is part of
  // what is checked.
  bool Done() { return (MmioRead32(kGpioBankABase + kGpioRegInput) & (1u << kFpgaDoneLine)) != 0; }
  void Send(const std::vector<uint8_t> &bytes) {
    // Bytes go straight into the chip's stream input, not over the bus.
    for (uint8_t b : bytes) Chip().Receive(b);
  }
  // Register n is read as the 16-bit word at byte offset 2n of the board control window.
  uint16_t Word(unsigned n) { return MmioRead16(kBoardControlBase + 2 * n); }
};

TEST_F(FpgaTest, PowersOnWithoutLogic) {
  EXPECT_FALSE(Chip().Configured());
  EXPECT_FALSE(Done());
  // With no logic loaded, the window reads as all ones.
  EXPECT_EQ(Word(1), 0xFFFFu);  // open bus
  EXPECT_EQ(Word(3), 0xFFFFu);
}

TEST_F(FpgaTest, DoneRisesOnTheLastByteOfTheBitstreamAndLaterBytesAreKept) {
  // With a length of 4, DONE rises exactly on the fourth byte. Three bytes are not enough.
  Chip().SetBitstreamLength(4);
  Send({0x10, 0x20, 0x30});
  EXPECT_FALSE(Done());
  Send({0x40});
  EXPECT_TRUE(Done());
  // Bytes after the bitstream are recorded but start no second configuration, so only one
  // configuration is completed.
  Send({0xFF, 0xFF});
  EXPECT_EQ(Chip().ReceivedStream(), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0xFF, 0xFF}));
  EXPECT_EQ(Chip().ConfigurationsCompleted(), 1u);
}

TEST_F(FpgaTest, ProgramPulseDropsDoneClearsTheStreamAndTheLogic) {
  Chip().SetBitstreamLength(2);
  Send({1, 2});
  ASSERT_TRUE(Done());
  // Puts 0x33 into register 7 of the loaded logic, so its loss can be seen after the program line
  // drops.
  MmioWrite16(kBoardControlBase + 2 * 7, 0x3300);
  // With its data bit still 0, making the line an output holds it low. That alone drops DONE and
  // empties both the stream and the logic.
  MmioWrite32(kGpioBankABase + kGpioRegDirection, 1u << kFpgaProgramLine);  // held low
  EXPECT_FALSE(Done());
  EXPECT_TRUE(Chip().ReceivedStream().empty());
  EXPECT_EQ(Word(7), 0xFFFFu);
  // A byte sent while the line is held low is refused with a reason and is not appended to the
  // stream.
  Send({9});  // not taken while held
  ASSERT_EQ(Chip().Refused().size(), 1u);
  EXPECT_EQ(Chip().Refused()[0], "bytes sent while the program line is low");
  // Releasing the line ends the pulse. The next two bytes then form a complete new bitstream.
  MmioWrite32(kGpioBankABase + kGpioRegData, 1u << kFpgaProgramLine);
  Send({3, 4});
  EXPECT_TRUE(Done());
  EXPECT_EQ(Chip().ReceivedStream(), (std::vector<uint8_t>{3, 4}));
  // The reloaded logic starts register 7 from its default of 0, not from the 0x33 written before.
  EXPECT_EQ(Word(7), 0x0000u);  // a fresh logic
  EXPECT_EQ(Chip().ProgramPulses(), 1u);
}

TEST_F(FpgaTest, RegisterNIsTheUpperByteOfTheWordAtTwiceN) {
  // Defaults set before ForceConfigured are what the registers hold once the logic comes up.
  Chip().SetLogicDefault(1, 0x07);
  Chip().SetLogicDefault(0x66, 0x21);
  Chip().ForceConfigured();
  EXPECT_EQ(Word(1), 0x0700u);
  // Register 0x66 sits at byte offset 0xCC. Its value is in the byte at +1, and the byte at 0xCC
  // itself reads 0.
  EXPECT_EQ(MmioRead8(kBoardControlBase + 2 * 0x66 + 1), 0x21u);
  EXPECT_EQ(MmioRead8(kBoardControlBase + 2 * 0x66), 0x00u);
  // Only the upper byte 0x42 is stored. The 0xFF is dropped, so the word reads back as 0x4200.
  MmioWrite16(kBoardControlBase + 2 * 89, 0x42FF);  // the lower byte goes nowhere
  EXPECT_EQ(Chip().Register(89), 0x42u);
  EXPECT_EQ(Word(89), 0x4200u);
  // The 32-bit read at register 88's word takes register 88 as its low half (0x0000) and register
  // 89 as its high half (0x4200).
  EXPECT_EQ(MmioRead32(kBoardControlBase + 2 * 88), 0x42000000u);  // registers 88 and 89
  // A byte write to the upper byte of the last word reaches register 255, at offset 0x1FF.
  MmioWrite8(kBoardControlBase + 2 * 255 + 1, 0x5A);
  EXPECT_EQ(Chip().Register(255), 0x5Au);
}

TEST_F(FpgaTest, ScratchRegisterAnswersWithTheComplementOnlyWhenConfigured) {
  // Offset 6 is register 3. Without logic, the write is refused and the register reads as open
  // bus.
  MmioWrite16(kBoardControlBase + 6, 0x5500);
  EXPECT_EQ(Word(3), 0xFFFFu);
  ASSERT_EQ(Chip().Refused().size(), 1u);
  EXPECT_EQ(Chip().Refused()[0], "register 3 written (0x55) while the FPGA has no logic");
  Chip().ForceConfigured();
  MmioWrite16(kBoardControlBase + 6, 0x5500);
  // Once configured, the register answers with the complement of what was written: 0x55 gives
  // 0xAA, and 0x0F gives 0xF0.
  EXPECT_EQ(Word(3) >> 8, 0xAAu);
  MmioWrite16(kBoardControlBase + 6, 0x0F00);
  EXPECT_EQ(Word(3) >> 8, 0xF0u);
}

TEST_F(FpgaTest, InjectedFaultsShowAsTheFirmwareWouldSeeThem) {
  struct Case {
    const char *name;
    void (*inject)(Fpga &);
    bool done;
    bool configured;
    uint8_t scratchAnswer;
  };
  // Each case gives the expected DONE level, configured state and upper byte of register 3 after a
  // write of 0x55. With DONE stuck high and a 1000-byte length, three bytes leave DONE high but
  // the chip unconfigured.
  const Case cases[] = {
      {"none", [](Fpga &) {}, true, true, 0xAA},
      {"DONE never rises", [](Fpga &f) { f.SetDoneNeverRises(true); }, false, false, 0xFF},
      {"DONE stuck high", [](Fpga &f) { f.SetDoneStuckHigh(true); f.SetBitstreamLength(1000); }, true, false, 0xFF},
      {"scratch wrong", [](Fpga &f) { f.SetScratchWrong(true); }, true, true, 0x55},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new Board gives each case a fresh power-on, so no fault or configuration from the case
    // before carries over.
    board = std::make_unique<Board>("", settings);  // a fresh power-on
    Chip().SetBitstreamLength(3);
    c.inject(Chip());
    PulseProgram();
    Send({1, 2, 3});
    EXPECT_EQ(Done(), c.done);
    EXPECT_EQ(Chip().Configured(), c.configured);
    // Only a configured chip is written, so unconfigured cases add no refusal. Their 0xFF is the
    // open bus.
    if (c.configured) MmioWrite16(kBoardControlBase + 6, 0x5500);
    EXPECT_EQ(Word(3) >> 8, c.scratchAnswer);
  }
}

TEST_F(FpgaTest, FailNextConfigurationsFailsThatManyStreamsOnly) {
  Chip().SetBitstreamLength(2);
  // The first two complete streams fail and the third succeeds, so DONE rises only on attempt 2.
  Chip().FailNextConfigurations(2);
  for (int attempt = 0; attempt < 3; ++attempt) {
    PulseProgram();
    Send({1, 2});
    EXPECT_EQ(Done(), attempt == 2) << attempt;
  }
  EXPECT_EQ(Chip().ConfigurationsFailed(), 2u);
  EXPECT_EQ(Chip().ConfigurationsCompleted(), 1u);
}

TEST_F(FpgaTest, LogicSurvivesAWarmResetButNotAPowerOn) {
  Chip().SetBitstreamLength(2);
  Send({1, 2});
  MmioWrite16(kBoardControlBase + 2 * 4, 0x7900);
  // Data is set before direction, so the line goes straight to driven high. No low level occurs
  // that could count as a program pulse.
  MmioWrite32(kGpioBankABase + kGpioRegData, 0x80);  // program line driven high
  MmioWrite32(kGpioBankABase + kGpioRegDirection, 0x80);
  // The warm reset returns the GPIO direction to 0, but the FPGA keeps DONE and its register
  // values.
  board->WarmReset();
  EXPECT_TRUE(Done());
  EXPECT_EQ(Word(4), 0x7900u);
  EXPECT_EQ(MmioRead32(kGpioBankABase + kGpioRegDirection), 0u);  // the SoC side is reset

  // A new Board is a power-on, so the FPGA loses its logic and the window reads as open bus again.
  board = std::make_unique<Board>("", settings);
  EXPECT_FALSE(Done());
  EXPECT_EQ(Word(4), 0xFFFFu);
}

}  // namespace
}  // namespace sim
