/*
 * Provides the kvfs fixture's setup, teardown and page helpers. SetUp calls StartBoard, which fits
 * a NAND chip with the fixture's geometry and marks any factory-bad blocks. It then loads NandCtl,
 * creates the kvfs library state, records poolBaseline and mounts. Mount, Remount and
 * RestartAfterPowerCut share dev and poolBaseline, so unmounts can be checked against the pool
 * bytes in use before the mount. ExpectConsistent walks the device's buffer, info and node lists
 * and checks them against the device's counters.
 */
#include "KvfsTestSupport.h"

#include "Core/RunControl.h"

namespace kvfstest {

void KvfsTest::SetUp() {
  BoardTest::SetUp();
  StartBoard();
}

void KvfsTest::TearDown() {
  // Checks and unmount run only for a device that is set and has ucInUse nonzero; after a failed
  // mount dev stays null and only the cleanup below runs.
  if (dev != nullptr && dev->ucInUse) {
    // Held page buffers and block infos are checked before unmount, which could otherwise release
    // them and hide the leak.
    EXPECT_EQ(kvfs_PageBufInUse(dev), 0u);
    EXPECT_EQ(kvfs_BlockInfoInUse(dev), 0u);
    kvfs_Unmount(dev);
    EXPECT_EQ(board->core.PoolBytesInUse(), poolBaseline) << "pool bytes leaked";
  }
  // Runs whether or not a device was mounted, and the orphan flag is reset with it, so no mount
  // state reaches the next test.
  kvfs_ForgetDevices();
  gKvfsMountKeepsOrphans = 0;
  BoardTest::TearDown();
}

void KvfsTest::StartBoard() {
  // NandCtl takes the layout from its device table (0xDC: 64 pages per
  // block) or from ID byte 3 (0xF2 with block size code 0: 32 pages).
  ASSERT_TRUE(pagesPerBlock_ == 64 || pagesPerBlock_ == 32);
  // Page size is kPageSize (2048) and the block count is blocks_, so a default fixture has 16
  // blocks of 64 pages.
  sim::NandGeometry geometry =
      sim::NandGeometry::Custom(pagesPerBlock_ == 64 ? 0xDC : 0xF2, kPageSize, 64, pagesPerBlock_, blocks_);
  if (pagesPerBlock_ == 32) geometry.id[3] = 0x05;
  simtest::ReplaceNandChip(*board, geometry);
  // Bad marks go on the chip before NandCtl loads and before the mount, so both meet them from the
  // start.
  for (uint32_t block : factoryBad) Chip().MarkFactoryBad(block);
  ASSERT_EQ(simtest::LoadNandCtl(*board), EFI_SUCCESS);
  // What the driver linking kvfs does at its entry.
  ASSERT_NE(KvfsLibStateCreate(), nullptr);
  // Taken after NandCtl and the library state exist but before the mount, so the pool check after
  // an unmount covers only what the mount allocated.
  poolBaseline = board->core.PoolBytesInUse();
  Mount();
}

void KvfsTest::Mount() {
  // Covers every block: with 16 blocks the range is {0, 15}.
  KVFS_BLOCK_RANGE range{0, blocks_ - 1};
  gKvfsMountKeepsOrphans = pageLevel_ ? 1 : 0;
  // Cleared first so the check after the call shows the mount itself filled dev.
  dev = nullptr;
  // A failing ASSERT here returns only from Mount; the calling test continues with dev null.
  ASSERT_EQ(kvfs_Mount("cfcard:", &range, 1, &report, &dev), KVFS_OK);
  ASSERT_NE(dev, nullptr);
}

void KvfsTest::Remount() {
  // The pool must be back at the baseline before the next mount, or bytes kept by the old device
  // would be counted against the new one.
  ASSERT_EQ(kvfs_Unmount(dev), KVFS_OK);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBaseline);
  Mount();
}

void KvfsTest::RestartAfterPowerCut() {
  board->core.RecoverAfterRunEnd();
  // Injected faults are cleared so the mount after the cut reads the chip as written.
  Chip().Faults().Clear();
  // The old device is dropped without kvfs_Unmount, so nothing is flushed, as after a real power
  // cut.
  kvfs_ForgetDevices();
  dev = nullptr;
  // Taken again because the dropped device was never unmounted and the old baseline no longer
  // matches.
  poolBaseline = board->core.PoolBytesInUse();
  Mount();
}

uint32_t KvfsTest::Write(uint32_t type, uint32_t father, uint32_t object, uint32_t pageId,
                         const std::vector<uint8_t> &data, uint32_t offset, uint32_t flushNow, uint32_t newBlock) {
  return kvfs_pageWrite(dev, nullptr, data.data(), (UINT32)data.size(), offset, pageId, type, father, object, flushNow,
                        newBlock);
}

// Returns an empty vector when no node has these keys; otherwise reads up to one page from offset
// 0 and trims to the count kvfs_pageRead returned, so a return of 100 gives a 100-byte vector.
std::vector<uint8_t> KvfsTest::Read(uint32_t type, uint32_t father, uint32_t object, uint32_t pageId) {
  KVFS_BLOCK_NODE *node = Node(type, father, object);
  if (node == nullptr) return {};
  std::vector<uint8_t> out(kPageSize);
  uint32_t n = kvfs_pageRead(dev, out.data(), kPageSize, 0, type, pageId, node);
  out.resize(n);
  return out;
}

uint32_t KvfsTest::CountWhere(uint8_t where) const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < dev->ulNodeCount; i++) count += dev->pNodes[i].ucWhere == where ? 1 : 0;
  return count;
}

void KvfsTest::ExpectConsistent() {
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(kvfs_PageBufInUse(dev), 0u) << "a page buffer was not put back";
  EXPECT_EQ(kvfs_BlockInfoInUse(dev), 0u) << "a block info was not put back";
  // Every buffer is in one list.
  uint32_t buffers = 0;
  // Buffers on the clean and dirty lists must add up to ulBufCount; a buffer on neither list, or
  // on both, changes the sum.
  for (KVFS_PAGE_BUF *b = dev->pCleanHead; b != nullptr; b = b->pNext) buffers++;
  for (KVFS_PAGE_BUF *b = dev->pDirtyHead; b != nullptr; b = b->pNext) buffers++;
  EXPECT_EQ(buffers, dev->ulBufCount) << "a page buffer was lost from the lists";
  uint32_t infos = 0;
  for (KVFS_BLOCK_INFO *i = dev->pBlockInfoHead; i != nullptr; i = i->pNext) infos++;
  EXPECT_EQ(infos, dev->ulBlockInfoCount) << "a block info was lost from the cache list";
  // Every node in exactly one place, and the lists agree.
  uint32_t erased = 0;
  // Erased nodes are counted across every bucket and must agree with both ulErasedCount and the
  // per-node ucWhere tally.
  for (uint32_t b = 0; b < KVFS_ERASE_BUCKETS; b++) {
    for (KVFS_BLOCK_NODE *n = dev->astErased[b].pHead; n != nullptr; n = n->pNext) {
      erased++;
      EXPECT_EQ(n->ucWhere, KVFS_NODE_ERASED);
    }
  }
  EXPECT_EQ(erased, dev->ulErasedCount);
  EXPECT_EQ(erased, CountWhere(KVFS_NODE_ERASED));
  uint32_t used = 0;
  for (uint32_t b = 0; b < KVFS_ERASE_BUCKETS; b++) {
    for (KVFS_BLOCK_NODE *n = dev->astUsed[b].pHead; n != nullptr; n = n->pNext) {
      used++;
      EXPECT_EQ(n->ucWhere, KVFS_NODE_USED);
      // Each used node must be what kvfs_FindNode returns for its own keys, so the lookup and the
      // used lists agree.
      EXPECT_EQ(kvfs_FindNode(dev, n->ucType, n->ulFatherID, n->ulObjectID), n);
    }
  }
  EXPECT_EQ(used, CountWhere(KVFS_NODE_USED));
  uint32_t bad = 0;
  // The bad list is linked through pHashNext, not pNext.
  for (KVFS_BLOCK_NODE *n = dev->stBadList.pHead; n != nullptr; n = n->pHashNext) bad++;
  EXPECT_EQ(bad, dev->ulBadCount);
  EXPECT_EQ(bad, CountWhere(KVFS_NODE_BAD));
  EXPECT_EQ(erased + used + bad, dev->ulNodeCount) << "a block node is nowhere";
  // No two nodes claim one block.
  std::vector<int> seen(Blocks(), 0);
  for (uint32_t i = 0; i < dev->ulNodeCount; i++) {
    // ASSERT stops the check before an out-of-range block number could index seen.
    ASSERT_LT(dev->pNodes[i].ulBlockNum, Blocks());
    EXPECT_EQ(++seen[dev->pNodes[i].ulBlockNum], 1) << "block " << dev->pNodes[i].ulBlockNum << " twice";
  }
  // While fewer than KVFS_RESERVED_ERASED nodes are erased ulReserve must be 1; otherwise it is
  // compared with itself and not checked.
  EXPECT_EQ(dev->ulReserve, dev->ulErasedCount < KVFS_RESERVED_ERASED ? 1u : dev->ulReserve);
}

std::vector<uint8_t> KvfsTest::Pattern(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  // The seed is mixed once, then each byte takes bits 16 to 23 of a linear congruential state, so
  // equal seeds give equal bytes.
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = uint8_t(x >> 16);
  }
  return bytes;
}

}  // namespace kvfstest
