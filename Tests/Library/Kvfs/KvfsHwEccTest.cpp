// The hardware-ECC page layer over NandCtl and the chip model.
#include <gtest/gtest.h>

#include "KvfsTestSupport.h"

namespace kvfstest {
namespace {

// The tests call the HwEcc page functions directly, on blocks taken out of the erased pool.
class KvfsHwEccTest : public KvfsTest {
 protected:
  // A block from the erased pool, taken out so the test owns it.
  uint32_t TakeBlock() {
    // The block is taken without a reservation and recorded in taken, so TearDown can give it
    // back.
    KVFS_BLOCK_NODE *node = kvfs_GetErasedWithoutReservation(dev);
    EXPECT_NE(node, nullptr);
    taken.push_back(node);
    return node->ulBlockNum;
  }
  // Only nodes still marked KVFS_NODE_NOWHERE are released. A test that moves its block to the bad
  // list changes ucWhere, so that block is not put back in the pool.
  void TearDown() override {
    for (KVFS_BLOCK_NODE *node : taken) {
      if (node->ucWhere == KVFS_NODE_NOWHERE) ReleaseBlock(dev, node);
    }
    KvfsTest::TearDown();
  }
  std::vector<uint8_t> PageWithTag(uint32_t seed) {
    // The page is the data plus the full spare, filled with the pattern. Only the spare byte at
    // KVFS_TAG_OFF_BAD is set to 0xFF.
    std::vector<uint8_t> page = Pattern(kPageSize + dev->strAttr.usSpareSize, seed);
    page[kPageSize + KVFS_TAG_OFF_BAD] = 0xFF;
    return page;
  }
  std::vector<KVFS_BLOCK_NODE *> taken;
};

TEST_F(KvfsHwEccTest, WritesAndLoadsDataAndSpareTogetherOrApart) {
  uint32_t block = TakeBlock();
  std::vector<uint8_t> page = PageWithTag(3);
  KVFS_STATS before = dev->stStat;
  // One write with both buffers counts as one page write and one tag write.
  ASSERT_EQ(HwEcc_WritePage(dev, block, 1, page.data(), page.data() + kPageSize), KVFS_OK);
  EXPECT_EQ(dev->stStat.ulPageWrites, before.ulPageWrites + 1);
  EXPECT_EQ(dev->stStat.ulTagWrites, before.ulTagWrites + 1);

  std::vector<uint8_t> both(page.size(), 0);
  UINT32 flip = 0;
  // The data and tag sit next to each other in one buffer, so a single call loads both.
  ASSERT_EQ(HwEcc_LoadPage(dev, block, 1, both.data(), both.data() + kPageSize, &flip), KVFS_OK);
  EXPECT_EQ(both, page);
  EXPECT_EQ(flip, 0u);

  std::vector<uint8_t> data(kPageSize), tag(KVFS_TAG_SIZE);
  // Apart buffers must come in two calls.
  EXPECT_EQ(HwEcc_LoadPage(dev, block, 1, data.data(), tag.data(), &flip), KVFS_ERR_NOT_ADJACENT);
  // A null tag loads the data only, and a null data pointer on the next line loads the tag only.
  ASSERT_EQ(HwEcc_LoadPage(dev, block, 1, data.data(), nullptr, &flip), KVFS_OK);
  ASSERT_EQ(HwEcc_LoadPage(dev, block, 1, nullptr, tag.data(), &flip), KVFS_OK);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), page.begin()));
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), page.begin() + kPageSize));
  std::vector<uint8_t> spare(KVFS_TAG_SIZE);
  ASSERT_EQ(HwEcc_LoadPageSpare(dev, block, 1, spare.data(), &flip), KVFS_OK);
  EXPECT_EQ(spare, tag);
  // Data reads rise by 2, from the joint load and the data-only load. Tag reads rise by 3, from
  // the joint load, the tag-only load and LoadPageSpare. The refused call counts nothing.
  EXPECT_EQ(dev->stStat.ulDataReads, before.ulDataReads + 2);
  EXPECT_EQ(dev->stStat.ulTagReads, before.ulTagReads + 3);
}

TEST_F(KvfsHwEccTest, TagBufferNotRightAfterTheDataIsRefusedWithoutTouchingTheFlash) {
  uint32_t block = TakeBlock();
  // The extra byte keeps a tag pointer at kPageSize + 1 inside the buffer.
  std::vector<uint8_t> page(kPageSize + KVFS_TAG_SIZE + 1, 0xFF);
  sim::NandCounters before = Chip().Totals();
  UINT32 flip = 0;
  // The tag starts one byte past the end of the data, so the load is refused and gKvfsErrNo is set
  // to KVFS_ENO_RANGE.
  EXPECT_EQ(HwEcc_LoadPage(dev, block, 1, page.data(), page.data() + kPageSize + 1, &flip), KVFS_ERR_NOT_ADJACENT);
  EXPECT_EQ(gKvfsErrNo, KVFS_ENO_RANGE);
  // Here the tag overlaps the last data byte, which is also refused.
  EXPECT_EQ(HwEcc_WritePage(dev, block, 1, page.data(), page.data() + kPageSize - 1), KVFS_ERR_NOT_ADJACENT);
  EXPECT_EQ(Chip().Totals().reads, before.reads);
  EXPECT_EQ(Chip().Totals().programs, before.programs);
}

TEST_F(KvfsHwEccTest, BlocksOutsideTheRangesAreRefusedByEveryOperation) {
  // One past the only range: the chip has it, the device does not.
  dev->astRange[0].ulLast = Blocks() - 2;
  // With ulLast set to Blocks() - 2, the chip's last block lies just outside the device's only
  // range.
  uint32_t outside = Blocks() - 1;
  std::vector<uint8_t> page(kPageSize + KVFS_TAG_SIZE, 0xFF);
  UINT32 flip = 0, result = 0;
  sim::NandCounters before = Chip().Totals();
  struct Case {
    const char *name;
    std::function<KVFS_STATUS()> call;
  } cases[] = {
      {"LoadPage", [&] { return HwEcc_LoadPage(dev, outside, 1, page.data(), page.data() + kPageSize, &flip); }},
      {"LoadPageSpare", [&] { return HwEcc_LoadPageSpare(dev, outside, 1, page.data(), &flip); }},
      {"WritePage", [&] { return HwEcc_WritePage(dev, outside, 1, page.data(), page.data() + kPageSize); }},
      {"EraseBlock", [&] { return HwEcc_EraseBlock(dev, outside); }},
      {"MakeBadBlockMark", [&] { return HwEcc_MakeBadBlockMark(dev, outside); }},
      {"CheckFactoryBadBlock", [&] { return HwEcc_CheckFactoryBadBlock(dev, outside, &result); }},
  };
  for (const Case &c : cases) {
    // The error number is cleared before each call, so a value left by an earlier call cannot
    // satisfy the check.
    gKvfsErrNo = 0;
    EXPECT_EQ(c.call(), KVFS_ERR_PARAM) << c.name;
    EXPECT_EQ(gKvfsErrNo, KVFS_ENO_RANGE) << c.name;
  }
  // The marked check cannot fail; it calls the block bad.
  EXPECT_EQ(HwEcc_IsBadBlockMarked(dev, outside), 1u);
  // A refused call must never reach the chip, so no read, program or erase is counted.
  EXPECT_EQ(Chip().Totals().reads, before.reads);
  EXPECT_EQ(Chip().Totals().programs, before.programs);
  EXPECT_EQ(Chip().Totals().erases, before.erases);
  // The message is matched verbatim, and block 15 equals Blocks() - 1 only on a 16-block chip.
  EXPECT_NE(Console().find("[HwEcc_LoadPage]: blockNum 15 is out of rang  \n"), std::string::npos);
  // The range is restored, so TearDown and the null-device check see the whole chip.
  dev->astRange[0].ulLast = Blocks() - 1;
  EXPECT_EQ(HwEcc_EraseBlock(nullptr, 0), KVFS_ERR_PARAM);
  EXPECT_NE(Console().find(" [HwEcc_EraseBlock]:device is NULL ? \n"), std::string::npos);
}

TEST_F(KvfsHwEccTest, MissingDriverEntriesAreReported) {
  uint32_t block = TakeBlock();
  // The whole device struct is saved, so the driver entries cleared below can be put back at the
  // end.
  KVFS_DEVICE saved = *dev;
  dev->_NAND_ReadWithHEcc = nullptr;
  dev->_NAND_WriteWithHEcc = nullptr;
  dev->_NAND_Erase = nullptr;
  dev->_NAND_GetFactorMark = nullptr;
  std::vector<uint8_t> page(kPageSize + KVFS_TAG_SIZE, 0xFF);
  UINT32 flip = 0, result = 0;
  // With no read entry, the load returns KVFS_ERR_NOT_FOUND and sets gKvfsErrNo to
  // KVFS_ENO_NO_DRIVER.
  EXPECT_EQ(HwEcc_LoadPage(dev, block, 1, page.data(), page.data() + kPageSize, &flip), KVFS_ERR_NOT_FOUND);
  EXPECT_EQ(gKvfsErrNo, KVFS_ENO_NO_DRIVER);
  EXPECT_EQ(HwEcc_LoadPageSpare(dev, block, 1, page.data(), &flip), KVFS_ERR_NOT_FOUND);
  EXPECT_EQ(HwEcc_WritePage(dev, block, 1, page.data(), page.data() + kPageSize), KVFS_ERR_NOT_FOUND);
  EXPECT_EQ(HwEcc_EraseBlock(dev, block), KVFS_ERR_NOT_FOUND);
  EXPECT_EQ(HwEcc_CheckFactoryBadBlock(dev, block, &result), KVFS_ERR_NOT_FOUND);
  *dev = saved;
}

TEST_F(KvfsHwEccTest, ReadFailuresAndCorrectedBitFlipsReachThePageLayer) {
  uint32_t block = TakeBlock();
  std::vector<uint8_t> page = PageWithTag(5);
  ASSERT_EQ(HwEcc_WritePage(dev, block, 2, page.data(), page.data() + kPageSize), KVFS_OK);
  std::vector<uint8_t> in(page.size());
  UINT32 flip = 0;
  // One bit of the page's data is flipped on the next read. The ECC corrects it, so the load
  // succeeds, reports one flip and returns the written bytes.
  Chip().Faults().FlipBitsOnRead(sim::NandUnit::Page(ChipPage(block, 2)), 3, sim::NandArea::Data, 1);
  ASSERT_EQ(HwEcc_LoadPage(dev, block, 2, in.data(), in.data() + kPageSize, &flip), KVFS_OK);
  EXPECT_EQ(flip, 1u);
  EXPECT_EQ(in, page);
  // The next read of the page is made uncorrectable, so the load fails with KVFS_ENO_NAND_READ.
  Chip().Faults().MakeUncorrectable(sim::NandUnit::Page(ChipPage(block, 2)), sim::NandArea::Data, 1);
  KVFS_STATS before = dev->stStat;
  EXPECT_EQ(HwEcc_LoadPage(dev, block, 2, in.data(), in.data() + kPageSize, &flip), KVFS_ERR_NAND);
  EXPECT_EQ(gKvfsErrNo, KVFS_ENO_NAND_READ);
  EXPECT_EQ(dev->stStat.ulDataReads, before.ulDataReads);  // only successes count
  // The program of page 3 fails once with a ready-and-fail status.
  Chip().Faults().FailProgram(sim::NandUnit::Page(ChipPage(block, 3)), sim::kNandStatusReady | sim::kNandStatusFail,
                              1);
  EXPECT_EQ(HwEcc_WritePage(dev, block, 3, page.data(), page.data() + kPageSize), KVFS_ERR_NAND);
  EXPECT_EQ(gKvfsErrNo, KVFS_ENO_NAND_WRITE);
  // The erase fault has a count of 1, so the first erase fails and the second succeeds.
  Chip().Faults().FailErase(block, sim::kNandStatusReady | sim::kNandStatusFail, 1);
  EXPECT_EQ(HwEcc_EraseBlock(dev, block), KVFS_ERR_NAND);
  EXPECT_EQ(gKvfsErrNo, KVFS_ENO_ERASE);
  EXPECT_EQ(HwEcc_EraseBlock(dev, block), KVFS_OK);
  // The erase time is written for the taken node after the successful erase and before TearDown
  // releases it.
  kvfs_WriteBlockEraseTime(dev, block, taken.back());
}

TEST_F(KvfsHwEccTest, BadBlockMarkIsWrittenOnceAndSeenByBothChecks) {
  uint32_t block = TakeBlock();
  EXPECT_EQ(HwEcc_IsBadBlockMarked(dev, block), 0u);
  ASSERT_EQ(HwEcc_MakeBadBlockMark(dev, block), KVFS_OK);
  EXPECT_EQ(HwEcc_IsBadBlockMarked(dev, block), 1u);
  EXPECT_EQ(kvfs_BlockState(dev, block), 0xE0u);
  // The mark is in the spare of page indexes 1 and 2.
  for (uint32_t index : {1u, 2u}) {
    // Pages 1 and 2 are read raw, and the start of each spare is compared with the mark that
    // HwEcc_BuildBadBlockMark builds.
    std::vector<uint8_t> raw = Chip().ReadRaw(ChipPage(block, index));
    UINT8 mark[KVFS_TAG_SIZE];
    HwEcc_BuildBadBlockMark(mark);
    EXPECT_TRUE(std::equal(mark, mark + KVFS_TAG_SIZE, raw.begin() + kPageSize)) << index;
  }
  // Marked already: nothing is written again.
  uint64_t programs = Chip().Totals().programs;
  // The block is already marked, so a second call succeeds without any program.
  EXPECT_EQ(HwEcc_MakeBadBlockMark(dev, block), KVFS_OK);
  EXPECT_EQ(Chip().Totals().programs, programs);
  // result starts at 7, so the 1 checked below must come from the call.
  UINT32 result = 7;
  ASSERT_EQ(HwEcc_CheckFactoryBadBlock(dev, block, &result), KVFS_OK);
  EXPECT_EQ(result, 1u);
  // The marked block goes to MarkBadBlock instead of being left in KVFS_NODE_NOWHERE for TearDown
  // to release.
  MarkBadBlock(dev, taken.back(), KVFS_BAD_WRITE);
}

TEST_F(KvfsHwEccTest, FactoryMarksAreReadFromTheFirstTwoPages) {
  uint32_t good = TakeBlock();
  uint32_t bad = TakeBlock();
  // The mark is set on the chip model itself, outside the driver.
  Chip().MarkFactoryBad(bad);
  UINT32 result = 7;
  ASSERT_EQ(HwEcc_CheckFactoryBadBlock(dev, good, &result), KVFS_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(HwEcc_CheckFactoryBadBlock(dev, bad, &result), KVFS_OK);
  EXPECT_EQ(result, 1u);
  // A null result pointer is refused with KVFS_ERR_PARAM.
  EXPECT_EQ(HwEcc_CheckFactoryBadBlock(dev, bad, nullptr), KVFS_ERR_PARAM);
  // Setting KVFS_NODE_BAD makes TearDown skip the node, and the node is then placed on the
  // device's bad list.
  taken.back()->ucWhere = KVFS_NODE_BAD;  // keep it out of the pool
  kvfs_InsertToHashList(dev, &dev->stBadList, taken.back());
}

}  // namespace
}  // namespace kvfstest
