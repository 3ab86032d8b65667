// The mount from the snapshot of the shutdown close: a card saved with one
// mounts from it to the same block model, files and contents as a scan;
// any write after the save, and any damage to the chain or its stream,
// sends the mount back to the scan, which then finds the card as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Devices/Nand/NandEcc.h"
#include "KvfsObjectTestSupport.h"
#include "KvfsSnapShot.h"

namespace kvfstest {
namespace {

UINT32 mClock = 5000;
UINT32 TickingNow() { return mClock += 3; }

class KvfsSnapShotMount : public KvfsObjectTest {
 public:
  explicit KvfsSnapShotMount(uint32_t blocks = 64) : KvfsObjectTest(blocks, 32) { factoryBad = {7}; }

  // Directories, small and multi-block files, a deleted and a truncated
  // one, a block retired for a failed erase.
  void Populate() {
    gKvfsNowHook = TickingNow;
    INT32 fd = Mkdir("cfcard:/dir");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Close(fd), 0);
    fd = Mkdir("cfcard:/dir/sub");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Close(fd), 0);
    Put("cfcard:/small", Pattern(3000, 1));
    Put("cfcard:/dir/big", Pattern(150000, 2));
    Put("cfcard:/dir/sub/mid", Pattern(60000, 3));
    Put("cfcard:/gone", Pattern(70000, 4));
    ASSERT_EQ(Delete("cfcard:/gone"), 0);
    files.erase("cfcard:/gone");
    Put("cfcard:/cut", Pattern(140000, 5));
    fd = Open("cfcard:/cut");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(kvfs_TruncateObject(kvfs_GetHandle(fd)->pObject, 9000), KVFS_OK);
    ASSERT_EQ(Close(fd), 0);
    files["cfcard:/cut"].resize(9000);
    // A block whose erase fails is retired when the file on it goes.
    Put("cfcard:/victim", Pattern(100, 6));
    KVFS_BLOCK_NODE *victim = nullptr;
    for (auto &bucket : dev->astFileHash) {
      for (KVFS_BLOCK_NODE *n = bucket.pHead; n != nullptr; n = n->pHashNext) victim = n;
    }
    ASSERT_NE(victim, nullptr);
    Chip().Faults().FailErase(victim->ulBlockNum);
    ASSERT_EQ(Delete("cfcard:/victim"), 0);
    files.erase("cfcard:/victim");
    ASSERT_GE(dev->ulBadCount, 2u) << "the factory-bad block and the retired one";
  }

  void Put(const std::string &path, const std::vector<uint8_t> &content) {
    ASSERT_TRUE(WriteFile(path, content)) << path;
    files[path] = content;
  }

  void ExpectFiles() {
    for (const auto &f : files) {
      std::vector<uint8_t> back;
      EXPECT_TRUE(ReadFile(f.first, &back)) << f.first;
      EXPECT_EQ(back, f.second) << f.first;
    }
    std::vector<std::string> root = List("cfcard:/");
    std::sort(root.begin(), root.end());
    std::vector<std::string> expect;
    for (const auto &f : files) {
      std::string rest = f.first.substr(8);
      std::string top = rest.substr(0, rest.find('/'));
      if (std::find(expect.begin(), expect.end(), top) == expect.end()) expect.push_back(top);
    }
    expect.insert(expect.end(), extraRoot.begin(), extraRoot.end());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(root, expect);
  }

  // Every block's place, keys, size, name sum and erase count, and the
  // sequence counter is at least every number on the flash.
  std::vector<std::string> BlockModel() {
    std::vector<std::string> model;
    for (uint32_t i = 0; i < dev->ulNodeCount; i++) {
      const KVFS_BLOCK_NODE &n = dev->pNodes[i];
      std::string line = "block " + std::to_string(n.ulBlockNum) + " where " + std::to_string(n.ucWhere) + " erases " +
                         std::to_string(n.ulEraseCount);
      if (n.ucWhere == KVFS_NODE_USED) {
        line += " type " + std::to_string(n.ucType) + " father " + std::to_string(n.ulFatherID) + " object " +
                std::to_string(n.ulObjectID) + " size " + std::to_string(n.ulSize) + " name sum " +
                std::to_string(n.ulNameSum);
      }
      if (n.ucWhere == KVFS_NODE_BAD) line += " bad type " + std::to_string(n.ulBadType);
      model.push_back(line);
    }
    std::sort(model.begin(), model.end());
    return model;
  }

  // The shutdown close with its save, then the next power-on.
  void SaveAndPowerCycle() {
    ASSERT_EQ(kvfs_SetSafeClose(), 0u);
    PowerCycleCard();
  }

  // Software that writes the card after the close without knowing of the
  // snapshot (the chain stays where it is).
  void WriteBehindTheSnapshot(const std::function<void()> &write) {
    ASSERT_EQ(kvfs_SetSafeClose(), 0u);
    g_ulKvfsSafeClose = 0;
    write();
    PowerCycleCard();
  }

  // The raw page holding stream byte Offset (the stream of a card this
  // size fits the chain's first block, the first good one from block 4).
  uint32_t ChainPage(uint32_t offset) {
    uint32_t start = dev->astRange[0].ulFirst + KVFS_SNAPSHOT_START_OFFSET;
    while (kvfs_NodeOfBlock(dev, start)->ucWhere == KVFS_NODE_BAD) start++;
    return ChipPage(start, 1 + offset / kPageSize);
  }
  uint32_t StreamTotal() { return KvfsGet32(&Chip().ReadRaw(ChainPage(0))[8]); }

  // Rewrites a raw page with a fresh ECC, as a writer of those bytes would
  // have programmed them.
  void RewritePage(uint32_t page, const std::function<void(std::vector<uint8_t> &)> &change) {
    std::vector<uint8_t> raw = Chip().ReadRaw(page);
    change(raw);
    sim::NandEccEncode(sim::NandEccLayout{Chip().Geometry().pageSize, Chip().Geometry().spareSize}, raw.data(), true,
                       true);
    Chip().WriteRaw(page, raw);
  }

  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> extraRoot;  // top-level names without a file in files
};

TEST_F(KvfsSnapShotMount, APopulatedCardMountsFromItsSnapshotToWhatAScanFinds) {
  Populate();
  SaveAndPowerCycle();
  EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_USED));
  ExpectConsistent();
  ExpectFiles();
  std::vector<std::string> fromSnapshot = BlockModel();
  const uint32_t seq = dev->ulSeq;
  // The mount erased the chain: the next one scans the same card.
  PowerCycleCard();
  EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_NONE));
  EXPECT_EQ(BlockModel(), fromSnapshot);
  EXPECT_LE(dev->ulSeq, seq) << "the snapshot's counter is above every number on the flash";
  ExpectFiles();

  // The card mounted from the snapshot goes on working, over the next
  // snapshot too.
  SaveAndPowerCycle();
  ASSERT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_USED));
  Put("cfcard:/dir/new", Pattern(80000, 9));
  ASSERT_EQ(Delete("cfcard:/small"), 0);
  Put("cfcard:/small", Pattern(5000, 10));
  ASSERT_EQ(Delete("cfcard:/dir/big"), 0);
  files.erase("cfcard:/dir/big");
  ExpectConsistent();
  RestartCard();
  ExpectFiles();
  SaveAndPowerCycle();
  EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_USED));
  ExpectFiles();
}

TEST_F(KvfsSnapShotMount, AnyWriteAfterTheSaveMakesTheSnapshotStale) {
  struct Case {
    const char *name;
    std::function<void(KvfsSnapShotMount &)> write;
  } cases[] = {
      {"data appended in place",
       [](KvfsSnapShotMount &t) {
         INT32 fd = t.Open("cfcard:/small");
         t.Seek(fd, 0, FS_SEEK_END);
         std::vector<uint8_t> more = Pattern(700, 20);
         t.Write(fd, more);
         t.Close(fd);
         t.files["cfcard:/small"].insert(t.files["cfcard:/small"].end(), more.begin(), more.end());
       }},
      {"a new file in a new block", [](KvfsSnapShotMount &t) { t.Put("cfcard:/dir/sub/fresh", Pattern(10, 21)); }},
      {"a file deleted",
       [](KvfsSnapShotMount &t) {
         t.Delete("cfcard:/dir/sub/mid");
         t.files.erase("cfcard:/dir/sub/mid");
       }},
      {"a file deleted and made again with the same name and size",
       [](KvfsSnapShotMount &t) {
         t.Delete("cfcard:/small");
         t.Put("cfcard:/small", Pattern(3000, 22));
       }},
      {"bytes overwritten in a data block, the header rewritten at close",
       [](KvfsSnapShotMount &t) {
         INT32 fd = t.Open("cfcard:/dir/sub/mid");
         t.Seek(fd, 58000, FS_SEEK_SET);
         std::vector<uint8_t> bytes = Pattern(100, 23);
         t.Write(fd, bytes);
         t.Close(fd);
         std::copy(bytes.begin(), bytes.end(), t.files["cfcard:/dir/sub/mid"].begin() + 58000);
       }},
      {"a directory made",
       [](KvfsSnapShotMount &t) {
         INT32 fd = t.Mkdir("cfcard:/newdir");
         t.Close(fd);
         t.extraRoot.push_back("newdir");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    files.clear();
    extraRoot.clear();
    FreshCard();
    Populate();
    WriteBehindTheSnapshot([&] { c.write(*this); });
    EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_STALE));
    ExpectConsistent();
    ExpectFiles();
    if (HasFailure()) return;
  }
}

// A card large enough for a stream of several pages.
class KvfsSnapShotMountLarge : public KvfsSnapShotMount {
 public:
  KvfsSnapShotMountLarge() : KvfsSnapShotMount(128) {}
};

TEST_F(KvfsSnapShotMountLarge, ADamagedSnapshotIsNotUsed) {
  struct Case {
    const char *name;
    std::function<void(KvfsSnapShotMount &)> damage;
  } cases[] = {
      {"a record changed under the check word",
       [](KvfsSnapShotMount &t) { t.RewritePage(t.ChainPage(0), [](std::vector<uint8_t> &raw) { raw[60] ^= 0x10; }); }},
      {"the frontier section changed under its check word",
       [](KvfsSnapShotMount &t) {
         uint32_t total = t.StreamTotal();
         t.RewritePage(t.ChainPage(total + 20), [&](std::vector<uint8_t> &raw) { raw[(total + 20) % kPageSize] ^= 1; });
       }},
      {"the stream cut short",
       [](KvfsSnapShotMount &t) {
         uint32_t total = t.StreamTotal();
         t.Chip().WriteRaw(t.ChainPage(total - 1), std::vector<uint8_t>(t.Chip().Geometry().RawPageSize(), 0xFF));
       }},
      {"the chain goes on past the stream's end",
       [](KvfsSnapShotMount &t) {
         for (uint32_t p = 0; p <= t.StreamTotal() / kPageSize; p++) {
           t.RewritePage(t.ChainPage(p * kPageSize),
                         [](std::vector<uint8_t> &raw) { KvfsPut32(&raw[kPageSize + KVFS_TAG_OFF_FATHER], 12); });
         }
       }},
      {"its first page unreadable",
       [](KvfsSnapShotMount &t) {
         t.Chip().Faults().MakeUncorrectable(sim::NandUnit::Page(t.ChainPage(0)), sim::NandArea::Data);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    files.clear();
    extraRoot.clear();
    FreshCard();
    Populate();
    // Enough files that the stream spans pages.
    for (int i = 0; i < 90; i++) Put("cfcard:/dir/f" + std::to_string(i), Pattern(100, 40 + i));
    ASSERT_EQ(kvfs_SetSafeClose(), 0u);
    ASSERT_GT(StreamTotal(), kPageSize);
    c.damage(*this);
    // The next power-on, with the faults set above still in place for
    // its mount.
    kvfs_ForgetObjects();
    kvfs_ForgetDevices();
    ASSERT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
    poolBaseline = board->core.PoolBytesInUse();
    Mount();
    Chip().Faults().Clear();
    ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
    cardPool = board->core.PoolBytesInUse();
    devUseCount = dev->ulUseCount;
    EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_DAMAGED));
    ExpectConsistent();
    ExpectFiles();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kvfstest
