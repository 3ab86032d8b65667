// The health report of a mounted card: where its blocks are, the erase
// counts over the blocks in service (checked against the chip's own erase
// counters), its file and directory objects; making it reads no flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <Library/KvfsLib.h>

#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

using KvfsHealth = KvfsObjectTest;

// The report is filled with 0xAB before the call, so a field the call never sets shows up as a
// nonsense value instead of passing by chance as zero. A failed call is only recorded as a test
// failure; the poisoned report is still returned.
KVFS_HEALTH_REPORT CardReport() {
  KVFS_HEALTH_REPORT report;
  std::memset(&report, 0xAB, sizeof(report));
  EXPECT_EQ(KvfsGetHealthReport("cfcard:", &report), EFI_SUCCESS);
  return report;
}

TEST_F(KvfsHealth, CountsBlocksByPlaceAndObjectsByKind) {
  const KVFS_HEALTH_REPORT fresh = CardReport();
  EXPECT_EQ(fresh.ulBlocks, Blocks());
  // The four place counts must add up to the whole card, so each block is counted in exactly one
  // place.
  EXPECT_EQ(fresh.ulUsedBlocks + fresh.ulErasedBlocks + fresh.ulBadBlocks + fresh.ulOtherBlocks, Blocks());
  EXPECT_EQ(fresh.ulBadBlocks, 0u);
  EXPECT_EQ(fresh.ulOtherBlocks, 0u) << "nothing is in transit on an idle card";
  EXPECT_EQ(fresh.ulDirectories, 0u) << "the top directory is not an object";
  EXPECT_EQ(fresh.ulFiles, 0u);

  ASSERT_EQ(Close(Mkdir("cfcard:/d")), 0);
  ASSERT_EQ(Close(Mkdir("cfcard:/d/e")), 0);
  ASSERT_TRUE(WriteFile("cfcard:/d/a", Pattern(200000, 1)));  // more than one block of data
  ASSERT_TRUE(WriteFile("cfcard:/b", Pattern(10, 2)));
  const KVFS_HEALTH_REPORT filled = CardReport();
  EXPECT_EQ(filled.ulDirectories, 2u);
  EXPECT_EQ(filled.ulFiles, 2u);
  // A header block per object and the data blocks of the large file.
  EXPECT_GE(filled.ulUsedBlocks, fresh.ulUsedBlocks + 4 + 2);
  // Bad and in-transit blocks stay at zero here, so the used and erased counts alone have to cover
  // the card.
  EXPECT_EQ(filled.ulUsedBlocks + filled.ulErasedBlocks, Blocks());

  // What the report says is what the flash holds: a remount agrees.
  RestartCard();
  // A remount rebuilds the card's state from the flash. An equal used count therefore shows that
  // the earlier report counted what the flash holds.
  const KVFS_HEALTH_REPORT remounted = CardReport();
  EXPECT_EQ(remounted.ulUsedBlocks, filled.ulUsedBlocks);
  EXPECT_EQ(remounted.ulDirectories, 2u);
  EXPECT_EQ(remounted.ulFiles, 2u);

  ASSERT_EQ(Delete("cfcard:/d/a"), 0);
  ASSERT_EQ(Delete("cfcard:/b"), 0);
  ASSERT_EQ(Delete("cfcard:/d/e"), 0);
  ASSERT_EQ(Delete("cfcard:/d"), 0);
  const KVFS_HEALTH_REPORT emptied = CardReport();
  EXPECT_EQ(emptied.ulDirectories, 0u);
  EXPECT_EQ(emptied.ulFiles, 0u);
  // Once all four objects are deleted, their blocks must stop counting as used, which brings the
  // card back to the fresh count.
  EXPECT_EQ(emptied.ulUsedBlocks, fresh.ulUsedBlocks);
}

// The chip's blocks 5 and 9 come marked bad from the factory.
class KvfsHealthWithBadBlocks : public KvfsObjectTest {
 public:
  // gtest runs SetUp after the constructor, so the factory-bad list is in place before the
  // fixture's SetUp runs.
  KvfsHealthWithBadBlocks() { factoryBad = {5, 9}; }
};

TEST_F(KvfsHealthWithBadBlocks, EraseCountsAreTheChipsOverTheBlocksInService) {
  // Rewriting a file wears the card unevenly.
  for (uint32_t round = 0; round < 40; round++) {
    ASSERT_TRUE(WriteFile("cfcard:/c", Pattern(200000, round)));
    ASSERT_EQ(Delete("cfcard:/c"), 0);
  }
  // The minimum and maximum are taken from the chip model's own counters, skipping blocks 5 and 9.
  // Starting the minimum at UINT64_MAX lets the first block in service set it.
  uint64_t chipMin = UINT64_MAX;
  uint64_t chipMax = 0;
  for (uint32_t block = 0; block < Blocks(); block++) {
    if (block == 5 || block == 9) continue;
    chipMin = std::min(chipMin, Chip().EraseCount(block));
    chipMax = std::max(chipMax, Chip().EraseCount(block));
  }
  // If every block had the same count, the minimum and maximum checks below could not tell the
  // report's range from a single value.
  ASSERT_LT(chipMin, chipMax) << "the rounds did not wear the card";
  // Block 5 holds a zero count. If bad blocks were included, that zero would become the report's
  // minimum whenever every block in service has been erased at least once.
  ASSERT_EQ(Chip().EraseCount(5), 0u) << "a factory-bad block is never erased";

  const KVFS_HEALTH_REPORT report = CardReport();
  EXPECT_EQ(report.ulBadBlocks, 2u);
  EXPECT_EQ(report.ulBlocks, Blocks());
  EXPECT_EQ(report.ulMinEraseCount, chipMin) << "a bad block's count must not pull the minimum down";
  EXPECT_EQ(report.ulMaxEraseCount, chipMax);
}

TEST_F(KvfsHealthWithBadBlocks, BlockStatesAreTheChipsBlockByBlock) {
  for (uint32_t round = 0; round < 10; round++) {
    ASSERT_TRUE(WriteFile("cfcard:/c", Pattern(200000, round)));
    ASSERT_EQ(Delete("cfcard:/c"), 0);
  }
  ASSERT_EQ(Close(Mkdir("cfcard:/d")), 0);
  ASSERT_TRUE(WriteFile("cfcard:/d/a", Pattern(200000, 1)));
  // There is one slot more than the card has blocks, so the returned count must come from the card
  // and cannot be capped by the buffer size.
  std::vector<KVFS_BLOCK_STATE> states(Blocks() + 1);
  UINT32 count = 0;
  ASSERT_EQ(KvfsGetBlockStates("cfcard:", states.data(), UINT32(states.size()), &count), EFI_SUCCESS);
  ASSERT_EQ(count, Blocks());
  const KVFS_HEALTH_REPORT report = CardReport();
  // Used blocks are tallied by ucContent 0 to 3, which the messages below name as directory, file,
  // data and bad block table.
  uint32_t used = 0, erased = 0, contents[4] = {};
  std::vector<bool> seen(Blocks(), false);
  for (uint32_t i = 0; i < count; i++) {
    const KVFS_BLOCK_STATE &s = states[i];
    ASSERT_LT(s.ulBlock, Blocks());
    EXPECT_FALSE(seen[s.ulBlock]) << "block " << s.ulBlock << " twice";
    seen[s.ulBlock] = true;
    bool bad = s.ulBlock == 5 || s.ulBlock == 9;
    EXPECT_EQ(s.ucState == KVFS_BLOCK_BAD, bad) << s.ulBlock;
    if (!bad) {
      EXPECT_EQ(s.ulEraseCount, Chip().EraseCount(s.ulBlock)) << s.ulBlock;
    }
    used += s.ucState == KVFS_BLOCK_USED;
    erased += s.ucState == KVFS_BLOCK_ERASED;
    if (s.ucState == KVFS_BLOCK_USED && s.ucContent < 4) contents[s.ucContent]++;
    if (s.ucState != KVFS_BLOCK_USED) {
      // A block that is not in use must report 0xFF as its content.
      EXPECT_EQ(s.ucContent, 0xFF);
    }
  }
  EXPECT_EQ(used, report.ulUsedBlocks);
  EXPECT_EQ(erased, report.ulErasedBlocks);
  EXPECT_EQ(contents[0], 1u) << "one directory";
  EXPECT_EQ(contents[1], 1u) << "one file";
  EXPECT_GE(contents[2], 1u) << "its data blocks";
  EXPECT_EQ(contents[3], 1u) << "the bad block table";
  // The data bytes per page times the data pages must equal a block's data capacity.
  EXPECT_EQ(report.ulPageDataBytes * report.ulDataPages, dev->strAttr.ulBlockDataBytes);
}

TEST_F(KvfsHealth, MakingTheReportReadsNoFlashAndChangesNothing) {
  ASSERT_TRUE(WriteFile("cfcard:/f", Pattern(5000, 3)));
  const sim::NandCounters chipBefore = Chip().Totals();
  const KVFS_STATS statsBefore = dev->stStat;
  // The pool usage is compared after the calls, so making a report must leave no memory allocated.
  const size_t poolBefore = board->core.PoolBytesInUse();

  const KVFS_HEALTH_REPORT first = CardReport();
  const KVFS_HEALTH_REPORT second = CardReport();
  // memcmp over the whole struct, padding included, can work because both reports start from the
  // same 0xAB fill.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof(first)), 0);
  EXPECT_EQ(Chip().Totals().reads, chipBefore.reads);
  EXPECT_EQ(Chip().Totals().programs, chipBefore.programs);
  EXPECT_EQ(Chip().Totals().erases, chipBefore.erases);
  EXPECT_EQ(std::memcmp(&dev->stStat, &statsBefore, sizeof(statsBefore)), 0);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore);
  ExpectNoLeaks();
}

TEST_F(KvfsHealth, RefusesMissingArgumentsAndDevicesNotMounted) {
  KVFS_HEALTH_REPORT untouched;
  // 0x5A marks the untouched state, and every refused call must leave the report exactly as
  // filled.
  std::memset(&untouched, 0x5A, sizeof(untouched));
  struct {
    const CHAR8 *name;
    bool withReport;
    EFI_STATUS status;
  } const cases[] = {
      {nullptr, true, EFI_INVALID_PARAMETER},
      {"cfcard:", false, EFI_INVALID_PARAMETER},
      {"mfs:", true, EFI_NOT_FOUND},
      {"cfcard", true, EFI_NOT_FOUND},  // the colon is part of the name
      {"", true, EFI_NOT_FOUND},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    KVFS_HEALTH_REPORT report = untouched;
    // When withReport is false, the call gets nullptr, so the check below only confirms that the
    // local copy was not touched some other way.
    EXPECT_EQ(KvfsGetHealthReport(c.name, c.withReport ? &report : nullptr), c.status);
    EXPECT_EQ(std::memcmp(&report, &untouched, sizeof(report)), 0) << "a refused call filled the report";
  }

  // An unmounted card has no report.
  ASSERT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
  KVFS_HEALTH_REPORT report = untouched;
  EXPECT_EQ(KvfsGetHealthReport("cfcard:", &report), EFI_NOT_FOUND);
  EXPECT_EQ(std::memcmp(&report, &untouched, sizeof(report)), 0);
  // The restart remounts the card, and the same call then succeeds.
  RestartCard();
  EXPECT_EQ(KvfsGetHealthReport("cfcard:", &report), EFI_SUCCESS);
}

}  // namespace
}  // namespace kvfstest
