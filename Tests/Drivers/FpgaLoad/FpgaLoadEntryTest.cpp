// FpgaLoad's start-up: the SPI controller set up, the loader protocol
// installed with its slots in order, a failed start-up leaving nothing.
#include <cstring>

#include "FpgaLoadFixture.h"

namespace simtest {
namespace {

TEST_F(FpgaLoadTest, StartupSetsUpTheControllerAndInstallsTheLoader) {
  board = std::make_unique<sim::Board>("", settings);
  ASSERT_EQ(LoadFpgaLoad(*board), EFI_SUCCESS);
  EXPECT_EQ(Console(), "SPI Init..........................................done\n");
  // 8-bit frames, phase 1, polarity 1; 144 MHz / 5 MHz = 28.8 gives 28.
  EXPECT_EQ(Spi().Register(sim::kSpiRegControl0), 0xC7u);
  EXPECT_EQ(Spi().Register(sim::kSpiRegDivider), 28u);
  EXPECT_EQ(Spi().Register(sim::kSpiRegInterruptMask), 0u);
  EXPECT_EQ(Spi().Register(sim::kSpiRegEnable), 1u);
  EXPECT_NE(LocateFpgaLoader(*board), nullptr);
  ASSERT_NE(mFpgaLoad, nullptr);
  EXPECT_EQ(mFpgaLoad->ulLoadMode, 0u);
  EXPECT_FALSE(Fpga().Configured());  // start-up leaves the FPGA alone
  EXPECT_EQ(Fpga().ProgramPulses(), 0u);
}

// BootAgent calls the loader by slot: 1 load, 2 check, 3 reset.
TEST_F(FpgaLoadTest, SlotsAreLoadCheckResetInThatOrder) {
  typedef INT32(EFIAPI * NoArguments)(VOID);
  typedef INT32(EFIAPI * LoadSlot)(UINT32, CONST UINT8 *, UINT32);
  void *slots[3];
  static_assert(sizeof(slots) == sizeof(FPGA_LOADER_PROTOCOL), "three pointers");
  memcpy(slots, loader, sizeof(slots));
  std::vector<uint8_t> image = Pattern(20);
  Fpga().SetBitstreamLength(20);
  EXPECT_EQ(reinterpret_cast<LoadSlot>(slots[0])(0, image.data(), 20), 0);
  EXPECT_EQ(reinterpret_cast<NoArguments>(slots[1])(), FPGA_CHECK_LOADED);
  uint64_t pulses = Fpga().ProgramPulses();
  EXPECT_EQ(reinterpret_cast<NoArguments>(slots[2])(), FPGA_RESET_SUCCESS);
  EXPECT_EQ(Fpga().ProgramPulses(), pulses + 1);
}

TEST_F(FpgaLoadTest, FailedStartupKeepsThePreviousInstanceAndInstallsNothing) {
  FPGALOAD_INSTANCE *previous = mFpgaLoad;
  size_t handles = board->core.HandleCount();
  board->core.FailAllAllocations(true);
  EXPECT_EQ(LoadFpgaLoad(*board), EFI_OUT_OF_RESOURCES);
  board->core.FailAllAllocations(false);
  EXPECT_EQ(mFpgaLoad, previous);
  EXPECT_EQ(board->core.HandleCount(), handles + 1);  // the image handle only
  EXPECT_EQ(Console(), "");
}

}  // namespace
}  // namespace simtest
