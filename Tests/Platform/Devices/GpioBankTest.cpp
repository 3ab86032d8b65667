// A GPIO bank: outputs, wired inputs, level listeners, contention; and the
// board's wiring of banks A and B (FPGA lines, straps).
#include <gtest/gtest.h>

#include <Library/BoardBindingLib.h>

#include "Devices/Fpga/Fpga.h"
#include "Devices/GpioBank.h"
#include "Support/BoardFixture.h"
#include "Support/SimTest.h"

namespace sim {
namespace {

// A standalone bank is mapped at bank A's address on its own bus. TearDown fails on any access
// that reached no mapped device.
class GpioBankTest : public ::testing::Test {
 protected:
  void SetUp() override { bus.Map("gpio", kGpioBankABase, kGpioBankSize, &gpio); }
  void TearDown() override { simtest::ExpectNoUnownedAccess(bus); }
  uint32_t Input() { return bus.Read(kGpioBankABase + kGpioRegInput, 4); }

  VirtualClock clock;
  MmioBus bus{clock};
  // The name "bank" prefixes every refusal message, as the expected strings show.
  GpioBank gpio{"bank"};
};

TEST_F(GpioBankTest, InputRegisterShowsDrivenLevelsForOutputsAndWiredLevelsForTheRest) {
  bool device = true;
  gpio.SetExternalLevels(0x00000F00u);
  gpio.ConnectInput(3, "a device", [&device] { return device; });
  EXPECT_EQ(Input(), 0x00000F08u);
  bus.Write(kGpioBankABase + kGpioRegData, 4, 0x000000F1u);  // data alone drives nothing
  EXPECT_EQ(Input(), 0x00000F08u);
  bus.Write(kGpioBankABase + kGpioRegDirection, 4, 0x00000301u);  // lines 0, 8, 9 driven
  EXPECT_EQ(Input(), 0x00000C09u);
  device = false;
  // The device callback is polled at read time, so clearing the flag clears bit 3 at once.
  EXPECT_EQ(Input(), 0x00000C01u);
  EXPECT_EQ(bus.Read(kGpioBankABase + kGpioRegData, 4), 0x000000F1u);
  // A byte read at +1 returns input bits 8 to 15, which is 0x0C.
  EXPECT_EQ(bus.Read(kGpioBankABase + kGpioRegInput + 1, 1), 0x0Cu);
  EXPECT_TRUE(gpio.Refused().empty());
}

TEST_F(GpioBankTest, ListenersHearEveryLevelChangeOfTheirLineOnly) {
  std::vector<bool> heard;
  gpio.SetExternalLevels(1u << 7);  // pulled high
  gpio.OnLevelChange(7, [&heard](bool level) { heard.push_back(level); });
  bus.Write(kGpioBankABase + kGpioRegDirection, 4, 1u << 7);  // driven low: data is 0
  bus.Write(kGpioBankABase + kGpioRegData, 4, 1u << 7);
  bus.Write(kGpioBankABase + kGpioRegData, 4, (1u << 7) | 1u);  // another line
  bus.Write(kGpioBankABase + kGpioRegData, 4, 1u);
  gpio.Reset();  // an input again: the pull-up
  EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true}));
}

TEST_F(GpioBankTest, RefusesToDriveALineADeviceDrivesAndWritesToTheInputRegister) {
  gpio.ConnectInput(6, "the FPGA's DONE", [] { return true; });
  bus.Write(kGpioBankABase + kGpioRegDirection, 4, (1u << 6) | (1u << 7));
  bus.Write(kGpioBankABase + kGpioRegInput, 4, 0);
  ASSERT_EQ(gpio.Refused().size(), 2u);
  EXPECT_EQ(gpio.Refused()[0], "bank: line 6 made an output while the FPGA's DONE drives it");
  EXPECT_EQ(gpio.Refused()[1], "bank: write of 0x0 to the read-only input register");
  EXPECT_EQ(Input() & (1u << 6), 1u << 6);  // the device wins
}

class BoardGpioTest : public simtest::BoardTest {
 protected:
  // The strap value in the board settings is what bank B's input register reads.
  BoardGpioTest() { settings.straps = 0x00000ABCu; }
};

TEST_F(BoardGpioTest, StrapInputsReadTheBoardSettingsOnBankB) {
  EXPECT_EQ(MmioRead32(0x2000B050), 0x00000ABCu);
  EXPECT_EQ(MmioRead32(0x20013050), 0u);
}

TEST_F(BoardGpioTest, BankAWiresTheFpgaProgramLineAndDone) {
  board->fpga->ForceConfigured();
  // Bits 6 and 7 of bank A's input are DONE and the program line, and both read high here.
  EXPECT_EQ(MmioRead32(0x2000A050) & 0xC0u, 0xC0u);  // program pulled high, DONE high
  // Offset 4 is the direction register. With data 0, the line is driven low, which also drops
  // DONE.
  MmioWrite32(0x2000A004, 0x80);                      // program driven low
  EXPECT_FALSE(board->fpga->ProgramLine());
  EXPECT_EQ(MmioRead32(0x2000A050) & 0xC0u, 0u);
  // Offset 0 is the data register. Driving the line high again completes exactly one program
  // pulse.
  MmioWrite32(0x2000A000, 0x80);
  EXPECT_TRUE(board->fpga->ProgramLine());
  EXPECT_EQ(board->fpga->ProgramPulses(), 1u);
  EXPECT_TRUE(board->gpioA->Refused().empty());
}

}  // namespace
}  // namespace sim
