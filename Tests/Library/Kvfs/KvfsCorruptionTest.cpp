// Bits flipped at random in the written pages of a populated card: after a
// restart every file whose blocks (and whose directories' blocks) took no
// more than the ECC corrects reads back intact; a file that does not is
// reported among the damaged objects, never served with wrong bytes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "Devices/Nand/NandEcc.h"
#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

class KvfsCorruption : public KvfsObjectTest, public testing::WithParamInterface<uint32_t> {};

struct FileOnCard {
  std::vector<uint8_t> content;
  std::set<uint32_t> blocks;  // its own and its directory's
};

TEST_P(KvfsCorruption, FilesOnCleanBlocksReadIntactAndDamageIsReported) {
  const uint32_t flips = GetParam();
  std::map<std::string, FileOnCard> files;
  for (const char *d : {"cfcard:/d1", "cfcard:/d2"}) {
    INT32 fd = Mkdir(d);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Close(fd), 0);
  }
  const char *names[] = {"cfcard:/a", "cfcard:/d1/b", "cfcard:/d1/c", "cfcard:/d2/e", "cfcard:/d2/f", "cfcard:/g"};
  for (uint32_t i = 0; i < 6; i++) {
    files[names[i]].content = Pattern(1000 + 37000 * i, 50 + i);
    ASSERT_TRUE(WriteFile(names[i], files[names[i]].content));
  }
  for (auto &[path, file] : files) {
    INT32 fd = Open(path);
    ASSERT_GE(fd, 0);
    KvfsObject *obj = kvfs_GetHandle(fd)->pObject;
    file.blocks.insert(obj->pNode->ulBlockNum);
    for (uint32_t k = 1; Node(KVFS_TYPE_DATA, obj->ulObjectID, k) != nullptr; k++) {
      file.blocks.insert(Node(KVFS_TYPE_DATA, obj->ulObjectID, k)->ulBlockNum);
    }
    if (obj->ulFatherID != 0) {
      for (auto &b : dev->astDirHash) {
        for (KVFS_BLOCK_NODE *n = b.pHead; n != nullptr; n = n->pHashNext) {
          if (n->ulObjectID == obj->ulFatherID) file.blocks.insert(n->ulBlockNum);
        }
      }
    }
    ASSERT_EQ(Close(fd), 0);
  }
  // Flip bits in written pages; count them per page and ECC area.
  std::mt19937 random(flips);
  const sim::NandGeometry &g = Chip().Geometry();
  const sim::NandEccLayout layout{g.pageSize, g.spareSize};
  std::map<std::pair<uint32_t, bool>, unsigned> perArea;
  std::set<uint32_t> damagedBlocks;
  for (uint32_t i = 0; i < flips;) {
    uint32_t page = uint32_t(random() % (Blocks() * PagesPerBlock()));
    std::vector<uint8_t> raw = Chip().ReadRaw(page);
    bool written = false;
    for (uint8_t b : raw) written = written || b != 0xFF;
    if (!written) continue;
    uint32_t bit = uint32_t(random() % (layout.RawSize() * 8));
    raw[bit / 8] ^= uint8_t(1u << (bit % 8));
    Chip().WriteRaw(page, raw);
    uint32_t byte = bit / 8;
    bool spare = (byte >= g.pageSize && byte < layout.DataCodeOffset()) || byte >= layout.SpareCodeOffset();
    if (++perArea[{page, spare}] > sim::kNandEccStoredCorrectableBits) damagedBlocks.insert(page / PagesPerBlock());
    i++;
  }
  PowerCycleCard();
  bool anyFailed = false;
  for (auto &[path, file] : files) {
    SCOPED_TRACE(path);
    bool clean = true;
    for (uint32_t b : file.blocks) clean = clean && damagedBlocks.count(b) == 0;
    std::vector<uint8_t> back;
    bool read = ReadFile(path, &back);
    if (read) {
      EXPECT_EQ(back, file.content) << "wrong bytes served";
    } else {
      anyFailed = true;
      EXPECT_FALSE(clean) << "a file on clean blocks is lost";
    }
  }
  UINT32 damaged = 0;
  ASSERT_EQ(KvfsGetDamagedObjects("cfcard:", nullptr, 0, &damaged), EFI_SUCCESS);
  if (anyFailed) {
    EXPECT_GT(damaged, 0u) << "a lost file is not reported";
  }
  if (damagedBlocks.empty()) {
    EXPECT_EQ(damaged, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Flips, KvfsCorruption, testing::Values(1u, 10u, 100u));

}  // namespace
}  // namespace kvfstest
