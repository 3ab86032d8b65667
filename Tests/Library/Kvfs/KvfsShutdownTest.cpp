// Shutdown close: what is open reaches the card, then every entry of the
// driver protocol is refused; a second close does nothing.
#include <gtest/gtest.h>

#include "KvfsObjectTestSupport.h"
#include "KvfsSnapShot.h"

namespace kvfstest {
namespace {

using KvfsShutdown = KvfsObjectTest;

// The clock hook's time, advanced by 7 on each call, so every stamp the driver takes is later than
// any value read before it.
UINT32 mClock = 1000;
UINT32 TickingNow() { return mClock += 7; }

TEST_F(KvfsShutdown, CloseStoresOpenFilesThenRefusesEveryEntryAndASecondCloseDoesNothing) {
  gKvfsNowHook = TickingNow;
  std::vector<uint8_t> closed = Pattern(3000, 1);
  std::vector<uint8_t> open = Pattern(70000, 2);  // reaches a data block
  ASSERT_TRUE(WriteFile("cfcard:/closed", closed));
  INT32 fd = Create("cfcard:/open");
  ASSERT_GE(fd, 0);
  // Taken after the create: any stamp from a later write is above this value.
  UINT32 created = mClock;
  ASSERT_EQ(Write(fd, open), INT32(open.size()));
  // The flush is tested only if the cache still holds dirty pages when the close runs.
  ASSERT_NE(dev->pDirtyHead, nullptr) << "the last pages are still in the cache";
  INT32 dir = Mkdir("cfcard:/dir");
  ASSERT_GE(dir, 0);

  // The close writes out the cache first, so the dirty list is empty once it returns 0.
  EXPECT_EQ(kvfs_SetSafeClose(), 0u);
  EXPECT_EQ(g_ulKvfsSafeClose, 1u);
  EXPECT_EQ(dev->pDirtyHead, nullptr);
  // Program and erase totals at the close: every refused call below must leave both unchanged.
  sim::NandCounters atClose = Chip().Totals();

  CHAR8 name[100];
  FileInfoRecord info{};
  StatRecord stat{};
  FileInfoRecord *all = nullptr;
  UINT32 count = 0;
  EXPECT_EQ(Open("cfcard:/closed"), -1);
  EXPECT_EQ(Create("cfcard:/new"), -1);
  EXPECT_EQ(Mkdir("cfcard:/newdir"), -1);
  EXPECT_EQ(Write(fd, Pattern(10, 3)), -1);
  EXPECT_EQ(Seek(fd, 0, FS_SEEK_SET), -1);
  EXPECT_EQ(Read(fd, 10).size(), 0u);
  EXPECT_EQ(kvfs->Fstat(kvfs, fd, &info, &stat), -1);
  EXPECT_EQ(kvfs->ReadDir(kvfs, dir, name, 0, &info), -1);
  EXPECT_EQ(kvfs->ReadDirAll(kvfs, dir, name, 0, &all, &count), -1);
  EXPECT_EQ(Close(fd), -1);
  EXPECT_EQ(Delete("cfcard:/closed"), -1);
  // The second close returns 0 as well, and the counters compared next show it wrote nothing.
  EXPECT_EQ(kvfs_SetSafeClose(), 0u);
  sim::NandCounters after = Chip().Totals();
  EXPECT_EQ(after.programs, atClose.programs) << "nothing is written after the close";
  EXPECT_EQ(after.erases, atClose.erases);

  // The next power-on finds both files whole, the open one with the time
  // of its last write.
  PowerCycleCard();
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFile("cfcard:/closed", &back));
  EXPECT_EQ(back, closed);
  ASSERT_TRUE(ReadFile("cfcard:/open", &back));
  EXPECT_EQ(back, open);
  fd = Open("cfcard:/open");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kvfs->Fstat(kvfs, fd, &info, &stat), 0);
  EXPECT_GT(stat.ulModifyTime, created) << "the modification time of the open file was stored";
  EXPECT_EQ(Close(fd), 0);
  // Not sorted: the order List returns is part of the expectation.
  EXPECT_EQ(List("cfcard:/"), (std::vector<std::string>{"dir", "closed", "open"}));
}

// The stream of the snapshot chain, followed from its fixed start block;
// empty when the start block holds no snapshot page.
std::vector<uint8_t> ReadSnapShotChain(KVFS_DEVICE *dev, std::vector<uint32_t> *blocks) {
  std::vector<uint8_t> stream;
  // One buffer holds a page's data followed by its tag, which the tag pointer addresses.
  std::vector<uint8_t> page(dev->strAttr.page_data_size + KVFS_TAG_SIZE);
  uint8_t *tag = page.data() + dev->strAttr.page_data_size;
  uint32_t block = dev->astRange[0].ulFirst + KVFS_SNAPSHOT_START_OFFSET;
  // Bounded by the node count, so a chain whose links loop still ends.
  while (block != KVFS_SNAPSHOT_LAST_LINK && blocks->size() < dev->ulNodeCount) {
    uint32_t next = KVFS_SNAPSHOT_LAST_LINK;
    // Page 0 of each block is skipped; the stream starts at page 1.
    for (uint32_t i = 0; i < KvfsDataPages(dev); i++) {
      UINT32 flip = 0;
      if (dev->pOps->pfuncLoadPage(dev, block, i + 1, page.data(), tag, &flip) != KVFS_OK) return {};
      // An erased tag ends this block's part of the stream.
      if (KvfsTagIsErased(tag)) break;
      if (tag[KVFS_TAG_OFF_TYPE] != KVFS_TYPE_SNAPSHOT) return {};
      // The last page read sets the link, so the block's final snapshot page names the next block.
      next = KvfsGet32(tag + KVFS_TAG_OFF_FATHER);
      stream.insert(stream.end(), page.begin(), page.begin() + dev->strAttr.page_data_size);
    }
    blocks->push_back(block);
    block = next;
  }
  return stream;
}

TEST_F(KvfsShutdown, TheCloseWritesASnapshotOfTheBlockModelThatTheNextMountClearsAway) {
  for (int i = 0; i < 12; i++) {
    ASSERT_TRUE(WriteFile("cfcard:/f" + std::to_string(i), Pattern(20000 + 9000 * i, i)));
  }
  INT32 fd = Mkdir("cfcard:/d");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Close(fd), 0);
  uint32_t dirs = 0, files = 0, data = 0;
  for (auto &b : dev->astDirHash) for (auto *n = b.pHead; n; n = n->pHashNext) dirs++;
  for (auto &b : dev->astFileHash) for (auto *n = b.pHead; n; n = n->pHashNext) files++;
  for (auto &b : dev->astDataHash) for (auto *n = b.pHead; n; n = n->pHashNext) data++;
  const uint32_t erased = dev->ulErasedCount, seq = dev->ulSeq;
  ASSERT_EQ(kvfs_SetSafeClose(), 0u);

  std::vector<uint32_t> chain;
  std::vector<uint8_t> stream = ReadSnapShotChain(dev, &chain);
  ASSERT_FALSE(stream.empty());
  auto word = [&](size_t at) { return KvfsGet32(&stream[at]); };
  const uint32_t total = word(8);
  // The fixed 136 bytes are the 44-byte header, six 12-byte section heads, the 16-byte end and the
  // 4-byte check word. The extra 28-byte record is section 3's single entry, and erased entries
  // are 8 bytes each.
  EXPECT_EQ(total, 136 + 28 * (dirs + files + data + 1) + 8 * erased);
  ASSERT_LE(total, stream.size());
  EXPECT_EQ(word(0), KVFS_SNAPSHOT_MARK);
  EXPECT_EQ(word(20), seq);
  // Section heads in order, with their counts.
  size_t at = 44;
  const uint32_t expect[][2] = {{0, dirs}, {1, files}, {2, data}, {3, 1}, {0xE0, 0}, {0xFF, erased}};
  for (const auto &section : expect) {
    EXPECT_EQ(word(at), KVFS_SNAPSHOT_MARK);
    EXPECT_EQ(word(at + 4), section[0]);
    EXPECT_EQ(word(at + 8), section[1]);
    // Each section is a 12-byte head plus its records, for example 12 + 5 * 8 = 52 bytes for five
    // erased blocks.
    at += 12 + size_t(section[1]) * (section[0] == 0xFF ? 8 : 28);
  }
  // The chain's own blocks close the erased section.
  for (size_t i = 0; i < chain.size(); i++) EXPECT_EQ(word(at - 8 * chain.size() + 8 * i), chain[i]);
  EXPECT_EQ(word(at), KVFS_SNAPSHOT_MARK);
  EXPECT_EQ(word(at + 12), 0u);
  at += 16;
  // The end mark takes 16 bytes, and only the check word follows it.
  ASSERT_EQ(at + 4, total);
  uint8_t x = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < at; i++) {
    x ^= stream[i];
    sum += stream[i];
  }
  // The low byte is the XOR of every stream byte before the check word, and the upper 24 bits are
  // their sum modulo 2^24.
  EXPECT_EQ(word(at), uint32_t(x) | ((sum & 0xFFFFFF) << 8)) << "check word";

  // The next power-on mounts by the scan: every file intact, the chain gone.
  PowerCycleCard();
  for (int i = 0; i < 12; i++) {
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadFile("cfcard:/f" + std::to_string(i), &back));
    EXPECT_EQ(back, Pattern(20000 + 9000 * i, i));
  }
  chain.clear();
  // The mount erased the chain, so its start block now holds no snapshot page.
  EXPECT_TRUE(ReadSnapShotChain(dev, &chain).empty());
}

TEST_F(KvfsShutdown, WithSnapshotsOffTheCloseOnlyFlushes) {
  ASSERT_TRUE(WriteFile("cfcard:/a", Pattern(100, 1)));
  gKvfsSnapShotEnable = 0;
  sim::NandCounters before = Chip().Totals();
  ASSERT_EQ(kvfs_SetSafeClose(), 0u);
  // With snapshots off, not one page is programmed by the close.
  EXPECT_EQ(Chip().Totals().programs, before.programs);
  // Turns snapshots back on before the next power cycle.
  kvfs_SnapShotEnable();
  EXPECT_EQ(gKvfsSnapShotEnable, 1u);
  PowerCycleCard();
}

}  // namespace
}  // namespace kvfstest
