// The bad block table and corruption notes: the table is written so that a
// power cut leaves the old table or the new one, never pages of both; it is
// written under the reserved object record; notes reach the open object
// they are about and are freed when read.
#include <gtest/gtest.h>

#include "Core/RunControl.h"
#include "KvfsObject.h"
#include "KvfsTestSupport.h"

namespace kvfstest {
namespace {

class KvfsBadTableTest : public KvfsTest {
 public:
  KvfsBadTableTest() : KvfsTest(160, 32) {}

  // The table on flash: the count of its head record and the blocks its
  // records list, up to the record that carries the last magic.
  struct Table {
    uint32_t count = 0;
    std::vector<uint32_t> blocks;
    bool lastMagic = false;
  };
  Table ReadTable() {
    Table table;
    KVFS_BLOCK_NODE *node = dev->pBadTable;
    if (node == nullptr) return table;
    std::vector<uint8_t> page(kPageSize);
    for (uint32_t pid = 0; !table.lastMagic; pid++) {
      uint32_t n = kvfs_pageRead(dev, page.data(), kPageSize, 0, KVFS_TYPE_BAD_TABLE, pid, node);
      if (n == 0) break;
      for (uint32_t r = pid == 0 ? 1 : 0; r * 16 < n && !table.lastMagic; r++) {
        uint32_t magic = KvfsGet32(&page[r * 16]);
        table.blocks.push_back(KvfsGet32(&page[r * 16 + 4]));
        table.lastMagic = magic == KVFS_BBT_LAST_MAGIC;
      }
      if (pid == 0) table.count = KvfsGet32(&page[4]);
    }
    return table;
  }

  // Bad blocks known only to the table (no mark on flash), so that what a
  // mount finds is what the table says.
  void MarkBad(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      KVFS_BLOCK_NODE *node = kvfs_GetErasedWithoutReservation(dev);
      ASSERT_NE(node, nullptr);
      node->ulBadType = KVFS_BAD_ERASE;
      node->ucWhere = KVFS_NODE_BAD;
      kvfs_InsertToHashList(dev, &dev->stBadList, node);
    }
  }
};

TEST_F(KvfsBadTableTest, ACutWhileTheTableGrowsToASecondPageLeavesTheOldOrTheNewTable) {
  MarkBad(126);  // with the format's own table write: 127 records, one full page
  ASSERT_EQ(WriteBadBlockTable(dev), KVFS_OK);
  ASSERT_EQ(ReadTable().count, 126u);
  std::vector<uint8_t> image;  // the chip with the one-page table, to start each cut from
  for (uint32_t p = 0; p < Blocks() * PagesPerBlock(); p++) {
    std::vector<uint8_t> raw = Chip().ReadRaw(p);
    image.insert(image.end(), raw.begin(), raw.end());
  }
  MarkBad(4);
  sim::NandCounters before = Chip().Totals();
  ASSERT_EQ(WriteBadBlockTable(dev), KVFS_OK);
  unsigned programs = unsigned(Chip().Totals().programs - before.programs + Chip().Totals().erases - before.erases);
  ASSERT_GE(programs, 2u);
  const size_t raw = Chip().Geometry().RawPageSize();
  for (sim::NandPowerCutMode mode :
       {sim::NandPowerCutMode::NotDone, sim::NandPowerCutMode::Torn, sim::NandPowerCutMode::Completes}) {
    for (unsigned n = 1; n <= programs; n++) {
      SCOPED_TRACE("cut at " + std::to_string(n) + " mode " + std::to_string(int(mode)));
      for (uint32_t p = 0; p < Blocks() * PagesPerBlock(); p++) {
        Chip().WriteRaw(p, std::vector<uint8_t>(image.begin() + p * raw, image.begin() + (p + 1) * raw));
      }
      RestartAfterPowerCut();
      ASSERT_EQ(ReadTable().count, 126u);
      MarkBad(4);
      Chip().Faults().CutPowerAt(n, mode);
      sim::RunEnd end = sim::RunGuarded([&] { WriteBadBlockTable(dev); });
      ASSERT_EQ(end.outcome, sim::RunOutcome::PowerCut);
      RestartAfterPowerCut();
      Table table = ReadTable();
      EXPECT_TRUE(table.count == 126u || table.count == 130u) << table.count;
      EXPECT_EQ(table.blocks.size(), table.count) << "the table's records match its head";
      EXPECT_TRUE(table.lastMagic);
      if (HasFailure()) return;
    }
  }
}

TEST_F(KvfsBadTableTest, TheTableIsWrittenUnderTheReservedObjectRecord) {
  kvfs_ObjectsInit();
  KvfsObject *reserved = kvfs_GetRemainObject(dev);
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(WriteBadBlockTable(dev), KVFS_ERR_NOT_FOUND) << "the reserved record is busy";
  kvfs_PutObject(reserved);
  EXPECT_EQ(WriteBadBlockTable(dev), KVFS_OK);
  EXPECT_EQ(kvfs_ObjectsInUse(dev->usDevNum), 0u) << "the writer gave the record back";
}

}  // namespace
}  // namespace kvfstest
