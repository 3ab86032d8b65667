// Power cuts at every program and erase of what kvfs does below the object
// operations (KvfsPowerCutSweep.h): the format of a blank card, the mount's
// repair of a block a cut left unfinished, and the recovery pass that moves
// a file off a block that failed a read and writes the bad block table.
#include "KvfsPowerCutSweep.h"

namespace kvfstest {
namespace {

// Two blocks and a bit: the first block holds 28 pages of 2048 bytes.
constexpr uint32_t kBig = 28 * 2048 + 31 * 2048 + 5000;

class KvfsMountPowerCutTest : public KvfsObjectPowerCutTest {
 public:
  // The firmware starts again without mounting: the next operation is the
  // mount.
  void ForgetCard() {
    kvfs_ForgetObjects();
    kvfs_ForgetDevices();
    dev = nullptr;
  }
  void ForgetCardAfterTheCut() {
    board->core.RecoverAfterRunEnd();
    Chip().Faults().Clear();
    ForgetCard();
  }
  // The mount of the next power-on, as StorageInit does it (allocates
  // nothing on the host).
  void MountCard() {
    static KVFS_BLOCK_RANGE range;
    range.ulFirst = 0;
    range.ulLast = Blocks() - 1;
    kvfs_Mount("cfcard:", &range, 1, &report, &dev);
  }
};

TEST_F(KvfsMountPowerCutTest, FormatOfABlankCardLeavesABlankOrAFormattedCard) {
  factoryBad = {5};
  Scenario s;
  s.name = "format";
  s.setup = [](KvfsObjectPowerCutTest &t) {
    auto &m = static_cast<KvfsMountPowerCutTest &>(t);
    m.ForgetCard();
    const std::vector<uint8_t> erased(m.Chip().Geometry().RawPageSize(), 0xFF);
    for (uint32_t b = 0; b < m.Blocks(); b++) {
      if (m.Chip().IsFactoryBad(b)) continue;
      for (uint32_t p = 0; p < m.PagesPerBlock(); p++) m.Chip().WriteRaw(m.ChipPage(b, p), erased);
    }
  };
  s.operation = [](KvfsObjectPowerCutTest &t) { static_cast<KvfsMountPowerCutTest &>(t).MountCard(); };
  s.uncutCheck = [](KvfsObjectPowerCutTest &t) {
    EXPECT_EQ(t.report.ulFormatted, 1u);
    EXPECT_EQ(t.report.ulBadBlocks, 1u) << "the factory-bad block";
  };
  Sweep(s, 3);
}

TEST_F(KvfsMountPowerCutTest, MountRepairOfAnUnfinishedBlockLosesNothingClosed) {
  Scenario s;
  s.name = "mount repair";
  const std::vector<uint8_t> &keep = Data(3000, 1);
  const std::vector<uint8_t> &log = Data(5 * 2048, 2);
  const std::vector<uint8_t> &more = Data(5 * 2048, 3);
  s.setup = [&](KvfsObjectPowerCutTest &t) {
    auto &m = static_cast<KvfsMountPowerCutTest &>(t);
    m.CreateWrite("cfcard:/keep", keep);
    m.CreateWrite("cfcard:/log", log);
    // An append whose batch a cut leaves unfinished: the mount rewrites the
    // block without it.
    m.Chip().Faults().CutPowerAt(2, sim::NandPowerCutMode::NotDone, sim::NandPowerCutTarget::Program);
    sim::RunGuarded([&] {
      INT32 fd = m.kvfs->Open(m.kvfs, "cfcard:/log", FS_O_RDWR, 0);
      m.kvfs->Seek(m.kvfs, fd, 0, FS_SEEK_END);
      m.kvfs->Write(m.kvfs, fd, more.data(), UINT32(more.size()));
      m.kvfs->Close(m.kvfs, fd);
    });
    m.ForgetCardAfterTheCut();
  };
  s.operation = [](KvfsObjectPowerCutTest &t) { static_cast<KvfsMountPowerCutTest &>(t).MountCard(); };
  s.uncutCheck = [](KvfsObjectPowerCutTest &t) { EXPECT_GE(t.report.ulRepaired, 1u); };
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/log", {log}}};
  s.root = {"keep", "log"};
  Sweep(s);
}

// A read of a data block failed once: the recovery pass moves the block to
// a fresh one, retires it and writes the bad block table. The file is
// closed data throughout: it must come through whole.
TEST_F(KvfsMountPowerCutTest, RecoveryPassMovesAFileOffAFailingBlockAndKeepsItWhole) {
  Scenario s;
  s.name = "recovery pass";
  const std::vector<uint8_t> &keep = Data(3000, 4);
  const std::vector<uint8_t> &big = Data(kBig, 5);
  s.setup = [&](KvfsObjectPowerCutTest &t) {
    t.CreateWrite("cfcard:/keep", keep);
    t.CreateWrite("cfcard:/big", big);
    INT32 fd = t.Open("cfcard:/big");
    UINT32 id = kvfs_GetHandle(fd)->pObject->ulObjectID;
    t.Close(fd);
    kvfs_FindBadBlock(t.dev, t.Node(KVFS_TYPE_DATA, id, 1)->ulBlockNum, KVFS_BAD_READ);
  };
  s.operation = [](KvfsObjectPowerCutTest &t) { kvfs_RecoverBadBlock(t.dev); };
  s.uncutCheck = [](KvfsObjectPowerCutTest &t) {
    EXPECT_EQ(t.dev->ulBadCount, 1u);
    EXPECT_EQ(t.dev->ulBadChanged, 0u) << "the table was written";
  };
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/big", {big}}};
  s.root = {"keep", "big"};
  Sweep(s, 2);
}

}  // namespace
}  // namespace kvfstest
