// BTRM_ValidFlagSet, the one writer of the boot-ROM flag word.
#include <gtest/gtest.h>

#include <string>

#include "ApplyTestSupport.h"
#include "Devices/BootFlash.h"
#include "Devices/FlashAccessProtocol.h"
#include "package/BootRomFlag.h"

namespace applytest {
namespace {

// Argument 1 writes 0 and argument 0 writes kFlagValid; both return 0, and each call makes one
// 4-byte write at the flag offset.
TEST_F(ApplyTest, BootRomFlagTakesItsWritingAndItsValidValue) {
  EXPECT_EQ(BTRM_ValidFlagSet(1), 0u);
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), 0u);
  EXPECT_EQ(BootRomFlagRead(), 0u);
  EXPECT_EQ(BTRM_ValidFlagSet(0), 0u);
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), kFlagValid);
  EXPECT_EQ(BootRomFlagRead(), kFlagValid);
  ASSERT_EQ(board->flashAccess->WriteCalls().size(), 2u);
  EXPECT_EQ(board->flashAccess->WriteCalls()[0].offset, kBootRomFlagOffset);
  EXPECT_EQ(board->flashAccess->WriteCalls()[0].length, 4u);
}

// Any argument above 1 returns 1 and logs the parameter error before anything reaches the flash.
TEST_F(ApplyTest, BootRomFlagRefusesOtherArgumentsWithoutWriting) {
  EXPECT_EQ(BTRM_ValidFlagSet(2), 1u);
  EXPECT_NE(Console().find("[BTRM_ValidFlagSet]:input param error!\n\r"), std::string::npos);
  EXPECT_TRUE(board->flashAccess->WriteCalls().empty());
}

// Every write fails with a device error; the call returns 2 and logs the flash status line before
// its own message.
TEST_F(ApplyTest, BootRomFlagReportsAFailedWrite) {
  UseFlakyFlash();
  flaky->writeFilter = [](uint32_t, std::vector<uint8_t> &) { return EFI_DEVICE_ERROR; };
  EXPECT_EQ(BTRM_ValidFlagSet(0), 2u);
  EXPECT_NE(Console().find("Flash Write Error,Status=Device Error\n[BTRM_ValidFlagSet]:write flash failed!\n\r"),
            std::string::npos);
}

}  // namespace
}  // namespace applytest
