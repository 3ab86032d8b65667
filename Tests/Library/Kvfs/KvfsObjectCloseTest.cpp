// The modification time a close stores: it rides in the tags of the pages
// the close flushes, so it is on the card when the close returns (a power
// cut right after keeps it) without a header copy; no page written later,
// no copy and no truncation takes it back; a card whose pages carry no
// times mounts with its headers' times.
#include <gtest/gtest.h>

#include "Devices/Nand/NandEcc.h"
#include "KvfsObject.h"
#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

UINT32 mClock = 5000;
UINT32 TickingNow() { return mClock += 3; }

class KvfsObjectClose : public KvfsObjectTest {
 protected:
  void SetUp() override {
    KvfsObjectTest::SetUp();
    gKvfsNowHook = TickingNow;
  }

  // Bytes in a file's first block.
  uint32_t FirstBlockBytes() const { return (PagesPerBlock() - 4) * dev->ulPageDataLen; }

  // The boot log's append: open, seek to the end, write, close. Returns the
  // time of the write (the one the close stores).
  UINT32 Append(const std::string &path, const std::vector<uint8_t> &entry) {
    INT32 fd = Open(path);
    EXPECT_GE(fd, 0);
    Seek(fd, 0, FS_SEEK_END);
    EXPECT_EQ(Write(fd, entry), INT32(entry.size()));
    UINT32 written = mClock;
    EXPECT_EQ(Close(fd), 0);
    return written;
  }

  // Erases the times in the tags of every file page, as pages written
  // before tags carried them have it (and as a mount that does not know
  // the field sees the card). The number of pages that carried one.
  uint32_t StripTagTimes() {
    const sim::NandGeometry &g = Chip().Geometry();
    const sim::NandEccLayout layout{g.pageSize, g.spareSize};
    uint32_t stripped = 0;
    for (uint32_t page = 0; page < g.PageCount(); page++) {
      std::vector<uint8_t> raw = Chip().ReadRaw(page);
      uint8_t *tag = raw.data() + g.pageSize;
      if (page % g.pagesPerBlock == 0 || tag[KVFS_TAG_OFF_WRITTEN] == 0xFF) continue;
      if (tag[KVFS_TAG_OFF_TYPE] != KVFS_TYPE_FILE && tag[KVFS_TAG_OFF_TYPE] != KVFS_TYPE_DATA) continue;
      if (KvfsGet32(tag + KVFS_TAG_OFF_MTIME) == KVFS_NO_MTIME) continue;
      stripped++;
      KvfsPut32(tag + KVFS_TAG_OFF_MTIME, KVFS_NO_MTIME);
      sim::NandEccEncode(layout, raw.data(), true, true);
      Chip().WriteRaw(page, raw);
    }
    return stripped;
  }

  KVFS_BLOCK_NODE *FileNode(const std::string &path) {
    INT32 fd = Open(path, FS_O_RDONLY);
    KVFS_BLOCK_NODE *node = kvfs_GetHandle(fd)->pObject->pNode;
    Close(fd);
    return node;
  }
};

// A log past its first block, appended to and closed many times (its data
// block moves on the way): every close's time survives a power cut, and no
// close writes to the full first block or moves it.
TEST_F(KvfsObjectClose, ALogsCloseTimesSurviveAPowerCutWithoutTouchingItsFirstBlock) {
  std::vector<uint8_t> log = Pattern(FirstBlockBytes() + 100, 1);
  ASSERT_TRUE(WriteFile("cfcard:/log", log));
  const UINT32 firstBlock = FileNode("cfcard:/log")->ulBlockNum;
  const uint64_t firstBlockPrograms = Chip().BlockCounters(firstBlock).programs;
  const uint64_t erases = Chip().Totals().erases;
  for (int round = 0; round < 3; round++) {
    UINT32 last = 0;
    for (int i = 0; i < 14; i++) {
      std::vector<uint8_t> entry = Pattern(40, 10 * round + i);
      last = Append("cfcard:/log", entry);
      log.insert(log.end(), entry.begin(), entry.end());
    }
    EXPECT_EQ(ModifyTime("cfcard:/log"), last);
    PowerCycleCard();
    SCOPED_TRACE("after the power cut of round " + std::to_string(round));
    EXPECT_EQ(ModifyTime("cfcard:/log"), last);
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadFile("cfcard:/log", &back));
    EXPECT_EQ(back, log);
    KVFS_BLOCK_NODE *node = FileNode("cfcard:/log");
    EXPECT_EQ(node->ulBlockNum, firstBlock) << "the first block moved";
    EXPECT_EQ(Chip().BlockCounters(firstBlock).programs, firstBlockPrograms) << "a header copy was written";
  }
  EXPECT_GT(Chip().Totals().erases, erases) << "the data block was meant to move on the way";
}

// Pages that replace those a close stamped, written whole (nothing read
// from the old copies) and flushed before the next close (another file's
// write pushes them out, into a new block: the old copies are gone), keep
// that close's time.
TEST_F(KvfsObjectClose, PagesRewrittenAfterTheCloseKeepItsTime) {
  const uint32_t pds = dev->ulPageDataLen;
  ASSERT_TRUE(WriteFile("cfcard:/f", Pattern(16 * pds, 1)));
  const UINT32 closed = Append("cfcard:/f", Pattern(50, 2));
  PowerCycleCard();  // nothing of the file left in the cache
  const UINT32 block = FileNode("cfcard:/f")->ulBlockNum;
  INT32 fd = Open("cfcard:/f");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Write(fd, Pattern(17 * pds, 3)), INT32(17 * pds));  // every data page, not closed
  ASSERT_TRUE(WriteFile("cfcard:/other", Pattern(10, 4)));
  ASSERT_EQ(dev->pDirtyHead, nullptr) << "the rewritten pages reached the card";
  ASSERT_NE(FileNode("cfcard:/f")->ulBlockNum, block) << "the file was meant to move";
  PowerCycleCard();
  EXPECT_GE(ModifyTime("cfcard:/f"), closed);
}

// Truncating a log to its first block releases the data block whose tags
// hold the last close's time: the header copy the truncation writes takes
// the time (in its tag and in the header itself, where a mount that knows
// no tag times reads it), also when the power fails before the truncating
// handle closes.
TEST_F(KvfsObjectClose, ATruncationKeepsTheTimeOfTheBlocksItReleases) {
  ASSERT_TRUE(WriteFile("cfcard:/log", Pattern(FirstBlockBytes() + 3000, 1)));
  const UINT32 closed = Append("cfcard:/log", Pattern(60, 2));
  INT32 fd = Open("cfcard:/log");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kvfs_TruncateObject(kvfs_GetHandle(fd)->pObject, 1000), KVFS_OK);
  PowerCycleCard();
  EXPECT_GE(ModifyTime("cfcard:/log"), closed);
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFile("cfcard:/log", &back));
  EXPECT_EQ(back, Pattern(1000, 1));
  StripTagTimes();
  PowerCycleCard();
  EXPECT_GE(ModifyTime("cfcard:/log"), closed) << "the header holds the time";
}

// The shutdown close leaves a snapshot, which keeps no page tags: the
// times go into the headers first, and the mount from the snapshot shows
// them.
TEST_F(KvfsObjectClose, TheSnapshotMountShowsTheCloseTimes) {
  ASSERT_TRUE(WriteFile("cfcard:/log", Pattern(FirstBlockBytes() + 100, 1)));
  UINT32 last = 0;
  for (int i = 0; i < 5; i++) last = Append("cfcard:/log", Pattern(40, 2 + i));
  ASSERT_EQ(kvfs_SetSafeClose(), 0u);
  PowerCycleCard();
  EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_USED));
  EXPECT_EQ(ModifyTime("cfcard:/log"), last);
}

// Pages written before their tags carried times (bytes 24 to 27 erased): the
// card mounts, every file whole, with the times of its headers; the next
// close stores its time the new way.
TEST_F(KvfsObjectClose, ACardWithoutTagTimesMountsWithItsHeaderTimes) {
  const std::vector<uint8_t> small = Pattern(3000, 1);
  const std::vector<uint8_t> big = Pattern(FirstBlockBytes() + 5000, 2);
  ASSERT_TRUE(WriteFile("cfcard:/small", small));
  const UINT32 created = mClock;
  ASSERT_TRUE(WriteFile("cfcard:/big", big));
  ASSERT_GT(StripTagTimes(), 0u) << "the closes stamped pages";
  PowerCycleCard();
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFile("cfcard:/small", &back));
  EXPECT_EQ(back, small);
  ASSERT_TRUE(ReadFile("cfcard:/big", &back));
  EXPECT_EQ(back, big);
  const UINT32 headerTime = ModifyTime("cfcard:/small");
  EXPECT_GT(headerTime, 0u);
  EXPECT_LE(headerTime, created) << "the header's time, from the create";
  const UINT32 appended = Append("cfcard:/small", Pattern(20, 3));
  PowerCycleCard();
  EXPECT_EQ(ModifyTime("cfcard:/small"), appended);
}

}  // namespace
}  // namespace kvfstest
