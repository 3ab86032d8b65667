// The chips kvfs can live on: a spare area too small for the tag and the
// bad-block mark is refused at mount, with a line that says why, before
// anything is read or written.
#include <gtest/gtest.h>

#include "Devices/Nand/NandChip.h"
#include "KvfsMount.h"
#include "Support/BoardFixture.h"
#include "Support/NandCtlTestSupport.h"

#include <Library/KvfsLib.h>

namespace kvfstest {
namespace {

class KvfsNandBinding : public simtest::BoardTest {};

TEST_F(KvfsNandBinding, TheChipWith32SpareBytesIsRefusedWithAReasonAndLeftAlone) {
  simtest::ReplaceNandChip(*board, sim::NandGeometry::Custom(0xD5, 8192, 32, 16, 32));
  ASSERT_EQ(simtest::LoadNandCtl(*board), EFI_SUCCESS);
  ASSERT_NE(KvfsLibStateCreate(), nullptr);
  board->nandChip->ResetCounters();
  KVFS_BLOCK_RANGE range{0, 31};
  KVFS_DEVICE *dev = nullptr;
  EXPECT_EQ(kvfs_Mount("cfcard:", &range, 1, nullptr, &dev), KVFS_ERR_PARAM);
  EXPECT_NE(Console().find("kvfs: the NAND chip leaves 24 spare bytes a page to kvfs, 36 are needed: not mounted\n"),
            std::string::npos);
  EXPECT_EQ(board->nandChip->Totals().programs, 0u);
  EXPECT_EQ(board->nandChip->Totals().erases, 0u);
  EXPECT_EQ(KvfsStartCfcard(), EFI_DEVICE_ERROR);
  kvfs_ForgetDevices();
}

}  // namespace
}  // namespace kvfstest
