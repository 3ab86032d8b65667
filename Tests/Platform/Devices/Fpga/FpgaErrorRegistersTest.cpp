// The FPGA error and reset registers: the multi-ECC flag and the reset
// pulses, counted with their width.
#include <gtest/gtest.h>

#include <Library/BoardBindingLib.h>

#include "Devices/Fpga/FpgaErrorRegisters.h"
#include "Support/BoardFixture.h"

namespace sim {
namespace {

class FpgaErrorRegistersTest : public simtest::BoardTest {
 protected:
  FpgaErrorRegisters &Regs() { return *board->fpgaErrors; }
};

TEST_F(FpgaErrorRegistersTest, MultiEccFlagIsBitSixOfTheReadOnlyStatus) {
  EXPECT_EQ(MmioRead32(0x18020000), 0u);
  Regs().SetMultiEccError(true);
  EXPECT_EQ(MmioRead32(0x18020000), 0x40u);
  MmioWrite32(0x18020000, 0);
  EXPECT_EQ(MmioRead32(0x18020000), 0x40u);
  ASSERT_EQ(Regs().Refused().size(), 1u);
  EXPECT_EQ(Regs().Refused()[0], "write of 0x0 to the read-only error status");
}

TEST_F(FpgaErrorRegistersTest, PulsesCountOnlyWhenAllTheirBitsWereSetAndCleared) {
  MmioWrite32(0x1802000C, 0x70);  // three of the four bits: no pulse
  MmioWrite32(0x1802000C, 0x00);
  MmioWrite32(0x1802000C, 0xF3);  // other bits ride along
  board->clock.Advance(10000);
  MmioWrite32(0x1802000C, 0x03);
  EXPECT_EQ(MmioRead32(0x1802000C), 0x03u);
  MmioWrite32(0x18020010, 0x2);
  board->clock.Advance(20000);
  MmioWrite32(0x18020010, 0x0);
  MmioWrite32(0x18020010, 0x2);
  MmioWrite32(0x18020010, 0x0);
  EXPECT_EQ(Regs().ResetAPulses(), 1u);
  EXPECT_EQ(Regs().ResetBPulses(), 2u);
  EXPECT_EQ(Regs().ShortestResetAPulseNs(), 10050u);  // the wait and one access
  EXPECT_EQ(Regs().ShortestResetBPulseNs(), 50u);
  EXPECT_TRUE(Regs().Refused().empty());
}

}  // namespace
}  // namespace sim
