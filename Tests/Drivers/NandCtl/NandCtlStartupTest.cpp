// NandCtl's start-up: the device record, the protocols, repeated and
// failing start-ups.
#include "NandCtlFixture.h"

namespace simtest {
namespace {

// The fixture has already loaded NandCtl, and NandDevice() and pages are the two protocols that
// load published. The sizes agree with each other: 64 pages of 2048 bytes make a 128 KiB block,
// and 4096 such blocks make 512 MiB, which is the 0x20000000 bytes in ulChipSize.
TEST_F(NandCtlTest, StartupDescribesTheChipAndInstallsBothProtocols) {
  ASSERT_NE(NandDevice(), nullptr);
  EXPECT_EQ(NandDevice()->ulBuffer, 0x12000000u);
  EXPECT_EQ(NandDevice()->ulFixed48, 48u);
  EXPECT_EQ(NandDevice()->ulFixed1, 1u);
  EXPECT_EQ(NandDevice()->ulChipSize, 0x20000000u);
  EXPECT_EQ(NandDevice()->ulOpSetting, 0xA00u);
  // Bit 0 of the controller's control register must read 0 once start-up has returned.
  EXPECT_EQ(board->nandController->Read(sim::kNandRegControl, 4) & 1, 0u);

  EXPECT_EQ(pages->Magic, 0xDCBAu);
  EXPECT_STREQ(pages->Name, "NAND 512MiB 3,3V 8-bit");
  EXPECT_EQ(pages->PageSize, 2048u);
  EXPECT_EQ(pages->SpareSize, 64u);
  EXPECT_EQ(pages->UserSpareSize, 56u);
  EXPECT_EQ(pages->PagesPerBlock, 64u);
  EXPECT_EQ(pages->BlockCount, 4096u);
  EXPECT_EQ(pages->ChipSizeMiB, 512u);
  // ASSERT rather than EXPECT, so the loop below never indexes past the published partitions.
  ASSERT_EQ(pages->PartitionCount, 3u);
  const struct {
    const char *name;
    UINT32 first, last;
  } expected[] = {{"disk1:", 0, 511}, {"disk2:", 512, 2047}, {"disk3:", 2048, 4095}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(pages->Partitions[i].Name, expected[i].name);
    EXPECT_EQ(pages->Partitions[i].FirstBlock, expected[i].first);
    EXPECT_EQ(pages->Partitions[i].LastBlock, expected[i].last);
  }
  EXPECT_EQ(Console(), "");  // "page_size" is a debug-level message
}

// InitializeFlash runs again on the instance the fixture already started. It only prints the
// message, records nothing in Trace() and takes no pool memory.
TEST_F(NandCtlTest, SecondStartupOfOneInstanceReturnsAtOnce) {
  size_t pool = board->core.PoolBytesInUse();
  EXPECT_EQ(InitializeFlash(mNandCtl), EFI_SUCCESS);
  EXPECT_EQ(Console(), "NANDFlash has been inited!\n");
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(board->core.PoolBytesInUse(), pool);
}

TEST_F(NandCtlTest, SmallerChipsGetThePartitionsThatFitCutToTheirEnd) {
  const struct {
    uint8_t code;
    UINT32 count, lastOfLast;
  } chips[] = {{0xF1, 2, 1023}, {0xF2, 1, 511}};  // 128 MiB, 64 MiB
  for (const auto &c : chips) {
    // The chip is swapped before each load, so every iteration starts a new NandCtl instance on
    // that geometry.
    ReplaceNandChip(*board, sim::NandGeometry::ForDeviceCode(c.code));
    ASSERT_EQ(LoadNandCtl(*board), EFI_SUCCESS);
    // The page device of this load (the fixture's load published one too).
    NAND_PAGE_DEVICE_PROTOCOL *device = &mNandCtl->stPageDevice;
    // On failure the device code is printed in hex next to the count.
    ASSERT_EQ(device->PartitionCount, c.count) << std::hex << int(c.code);
    EXPECT_EQ(device->Partitions[0].FirstBlock, 0u);
    EXPECT_EQ(device->Partitions[c.count - 1].LastBlock, c.lastOfLast);
    EXPECT_EQ(device->Partitions[c.count - 1].LastBlock, device->BlockCount - 1);
  }
}

// The reset's status shows the chip's write-protect line; the page device
// says so, and its programs and erases fail without changing the chip.
TEST_F(NandCtlTest, AWriteProtectedChipIsPublishedSoAndRefusesWrites) {
  EXPECT_EQ(pages->WriteProtected, 0u);
  std::vector<uint8_t> page = Pattern(2048, 4);
  // A known page is written while the chip is still writable, so the protected load's read-back
  // has content to compare.
  ASSERT_EQ(pages->Write(70, page.data()), 0);

  // The write-protect line takes effect only at the next load. The fixture's instance was set up
  // before it was set.
  Chip().SetWriteProtect(true);
  ASSERT_EQ(LoadNandCtl(*board), EFI_SUCCESS);  // the next power-up
  NAND_PAGE_DEVICE_PROTOCOL *again = LocateNandPageDevice(*board);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(mNandCtl->stPageDevice.WriteProtected, 1u);
  // Non-zero means failure. Block 1 holds pages 64–127 (64 pages per block), so reading page 70
  // back unchanged also shows the refused erase left the chip alone.
  EXPECT_NE(mNandCtl->stPageDevice.Write(71, page.data()), 0);
  EXPECT_NE(mNandCtl->stPageDevice.Erase(1), 0);
  std::vector<uint8_t> back(2048);
  EXPECT_EQ(mNandCtl->stPageDevice.Read(70, back.data(), nullptr), 0);
  EXPECT_EQ(back, page);
}

// Derives from BoardTest instead of the NandCtl fixture, so each test makes the first load itself.
class NandCtlStartupFailureTest : public BoardTest {
 protected:
  // poolBefore must be read before the failing load. Afterwards neither protocol may be found and
  // every pool byte must be back.
  void ExpectNothingLeft(size_t poolBefore) {
    EXPECT_EQ(LocateNandFlash(*board), nullptr);
    EXPECT_EQ(LocateNandPageDevice(*board), nullptr);
    EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore);
  }
};

TEST_F(NandCtlStartupFailureTest, UnknownChipFailsAndFreesTheRecord) {
  // Device code 0xF0 has no entry in the device table, so geometry decoding fails.
  ReplaceNandChip(*board, sim::NandGeometry::Custom(0xF0, 2048, 64, 64, 16));
  size_t pool = board->core.PoolBytesInUse();
  EXPECT_EQ(LoadNandCtl(*board), EFI_UNSUPPORTED);
  ExpectNothingLeft(pool);
}

TEST_F(NandCtlStartupFailureTest, AllocationFailuresAreErrorsNotWarnings) {
  for (unsigned n = 1; n <= 3; ++n) {  // the instance, the device record, then the ID bytes
    size_t pool = board->core.PoolBytesInUse();
    // The allocation that fails moves one step later each round, down the order given above.
    board->core.FailAllocationAfter(n);
    EXPECT_EQ(LoadNandCtl(*board), EFI_OUT_OF_RESOURCES) << n;
    // Failures are switched off before the checks and the next round, so they run on normal
    // allocation.
    board->core.FailAllocationAfter(0);
    ExpectNothingLeft(pool);
  }
}

TEST_F(NandCtlStartupFailureTest, ControllerThatNeverFinishesFailsTheStartup) {
  size_t pool = board->core.PoolBytesInUse();
  // The chip's first operation never completes. The load reports EFI_TIMEOUT and prints the
  // time-out line.
  board->nandChip->Faults().HangNextOperations(1);
  EXPECT_EQ(LoadNandCtl(*board), EFI_TIMEOUT);
  EXPECT_NE(Console().find("L]fail:nand flash operation is time out!\n"), std::string::npos);
  ExpectNothingLeft(pool);
}

}  // namespace
}  // namespace simtest
