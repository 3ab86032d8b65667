// A card mounted read-only (its chip write-protected) changes nothing on
// flash and in its own tables, however often it is mounted and read: it
// finds what power cuts left behind, reads around it as a repair would,
// says what a writable mount would do, reports unreadable pages as damage
// without dropping their files, and refuses every write. The next writable
// mount does exactly what the read-only one said.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Core/RunControl.h"
#include "KvfsObjectTestSupport.h"
#include "Support/NandCtlTestSupport.h"

namespace kvfstest {
namespace {

class KvfsReadOnlyMount : public KvfsObjectTest {
 public:
  // The board's next power-up with the chip's write-protect line as given
  // (the page device says what NandCtl's reset finds at its next load).
  void PowerUp(bool writeProtected) {
    Chip().SetWriteProtect(writeProtected);
    simtest::LocateNandPageDevice(*board)->WriteProtected = writeProtected ? 1 : 0;
    PowerCycleCard();
  }
  std::vector<std::vector<uint8_t>> Flash() {
    std::vector<std::vector<uint8_t>> pages;
    for (uint32_t p = 0; p < Blocks() * PagesPerBlock(); p++) pages.push_back(Chip().ReadRaw(p));
    return pages;
  }
  // Every file of the root and its content ("" when it cannot be read).
  std::map<std::string, std::vector<uint8_t>> Files() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string &name : List("cfcard:/")) {
      std::vector<uint8_t> content;
      files[name] = ReadFile("cfcard:/" + name, &content) ? content : std::vector<uint8_t>();
    }
    return files;
  }
  // What the mount report says a mount did (or would do).
  static std::vector<uint32_t> Findings(const KVFS_MOUNT_REPORT &r) {
    return {r.ulSuperseded, r.ulDeadCopies, r.ulRepaired, r.ulRefreshed, r.ulErasedWithoutRecord, r.ulOrphans,
            r.ulRenamesSettled};
  }
  void TearDown() override {
    Chip().SetWriteProtect(false);
    KvfsObjectTest::TearDown();
  }
};

// Each case leaves the card as a power cut in one operation does.
TEST_F(KvfsReadOnlyMount, FindsWhatPowerCutsLeftReadsAroundItAndChangesNothing) {
  const std::vector<uint8_t> keep = Pattern(3000, 1);
  const std::vector<uint8_t> old = Pattern(28 * 2048 + 40000, 2);
  const std::vector<uint8_t> renamed = Pattern(5000, 3);
  const std::vector<uint8_t> cut = Pattern(28 * 2048 + 31 * 2048 + 100, 4);
  struct {
    const char *name;
    sim::NandPowerCutTarget target;
    unsigned at;
    sim::NandPowerCutMode mode;
    std::function<void(KvfsReadOnlyMount &)> operation;
  } const cases[] = {
      // Cut at the erase of the replaced file's first block: two files of one name.
      {"rename over a file", sim::NandPowerCutTarget::Erase, 2, sim::NandPowerCutMode::NotDone,
       [](KvfsReadOnlyMount &t) { t.kvfs->Rename(t.kvfs, "cfcard:/new.tmp", "cfcard:/name"); }},
      // Cut after the first block's erase: orphan data blocks.
      {"delete", sim::NandPowerCutTarget::Erase, 2, sim::NandPowerCutMode::Completes,
       [](KvfsReadOnlyMount &t) { t.kvfs->Delete(t.kvfs, "cfcard:/name"); }},
      // A torn page in the middle of a write: an unfinished batch.
      {"write", sim::NandPowerCutTarget::Program, 40, sim::NandPowerCutMode::Torn,
       [&cut](KvfsReadOnlyMount &t) {
         INT32 fd = t.kvfs->Create(t.kvfs, "cfcard:/cut", FS_O_RDWR, 0);
         t.kvfs->Write(t.kvfs, fd, cut.data(), UINT32(cut.size()));
         t.kvfs->Close(t.kvfs, fd);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &name : List("cfcard:/")) Delete("cfcard:/" + name);
    ASSERT_TRUE(WriteFile("cfcard:/keep", keep));
    ASSERT_TRUE(WriteFile("cfcard:/name", old));
    ASSERT_TRUE(WriteFile("cfcard:/new.tmp", renamed));
    Chip().Faults().CutPowerAt(c.at, c.mode, c.target);
    sim::RunEnd end = sim::RunGuarded([&] { c.operation(*this); });
    ASSERT_EQ(end.outcome, sim::RunOutcome::PowerCut);

    const std::vector<std::vector<uint8_t>> flash = Flash();
    PowerUp(true);
    EXPECT_EQ(report.ulReadOnly, 1u);
    const std::vector<uint32_t> pending = Findings(report);
    EXPECT_NE(pending, std::vector<uint32_t>(7, 0u)) << "the cut left nothing to mend";
    const std::map<std::string, std::vector<uint8_t>> seen = Files();
    EXPECT_EQ(seen.at("keep"), keep);
    EXPECT_EQ(seen.count("name") != 0 && seen.at("name") == renamed, seen.count("new.tmp") == 0);
    if (seen.count("cut") != 0) {
      const std::vector<uint8_t> &part = seen.at("cut");
      EXPECT_TRUE(part.size() <= cut.size() && std::equal(part.begin(), part.end(), cut.begin()));
    }
    // Every write is refused, and with it every change.
    gKvfsErrNo = 0;
    EXPECT_EQ(kvfs->Create(kvfs, "cfcard:/more", FS_O_RDWR, 0), -1);
    EXPECT_EQ(gKvfsErrNo, KVFS_ENO_ACCESS);
    EXPECT_EQ(kvfs->Mkdir(kvfs, "cfcard:/dir", FS_O_RDWR, 0), -1);
    EXPECT_EQ(Delete("cfcard:/keep"), -1);
    EXPECT_EQ(kvfs->Rename(kvfs, "cfcard:/keep", "cfcard:/kept"), -1);
    EXPECT_EQ(Open("cfcard:/keep", FS_O_RDWR | FS_O_TRUNC), -1);
    INT32 fd = Open("cfcard:/keep", FS_O_RDWR);  // read-write is asked everywhere: it reads
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Write(fd, Pattern(10, 9)), -1);
    EXPECT_EQ(Read(fd, 3000), keep);
    EXPECT_EQ(Close(fd), 0);
    EXPECT_EQ(dev->ulDamagedCount, 0u);
    EXPECT_TRUE(Flash() == flash) << "a read-only mount changed the card";
    EXPECT_EQ(Chip().WriteProtectRefusals(), 0u) << "a read-only mount tried to write";

    PowerUp(true);
    EXPECT_EQ(Findings(report), pending) << "a second read-only mount found something else";
    EXPECT_EQ(Files(), seen);
    EXPECT_TRUE(Flash() == flash);
    EXPECT_EQ(Chip().WriteProtectRefusals(), 0u);

    PowerUp(false);
    EXPECT_EQ(Findings(report), pending) << "the writable mount did other than the read-only one said";
    EXPECT_EQ(Files(), seen);
    EXPECT_FALSE(Flash() == flash);
    PowerUp(true);
    EXPECT_EQ(Findings(report), std::vector<uint32_t>(7, 0u)) << "the repair left something to repair";
    PowerUp(false);
  }
}

TEST_F(KvfsReadOnlyMount, AnUnreadablePageIsReportedAndItsFileKeptInService) {
  const std::vector<uint8_t> hurt = Pattern(5 * 2048, 5);
  const std::vector<uint8_t> fine = Pattern(3000, 6);
  ASSERT_TRUE(WriteFile("cfcard:/hurt", hurt));
  ASSERT_TRUE(WriteFile("cfcard:/fine", fine));
  INT32 fd = Open("cfcard:/hurt");
  const uint32_t block = kvfs_GetHandle(fd)->pObject->pNode->ulBlockNum;
  Close(fd);
  // Page ID 3 of the file (written in one go: data page index 3) gets more
  // flipped bits than the ECC corrects.
  std::vector<uint8_t> raw = Chip().ReadRaw(ChipPage(block, 3 + 1));
  for (uint32_t i = 0; i < 64; i++) raw[i * 29] ^= 0x11;
  Chip().WriteRaw(ChipPage(block, 3 + 1), raw);

  const std::vector<std::vector<uint8_t>> flash = Flash();
  for (int mount = 0; mount < 2; mount++) {
    PowerUp(true);
    const uint32_t bad = dev->ulBadCount;
    for (int read = 0; read < 2; read++) {
      std::vector<uint8_t> content;
      EXPECT_FALSE(ReadFile("cfcard:/hurt", &content));
      EXPECT_TRUE(ReadFile("cfcard:/fine", &content) && content == fine);
    }
    std::vector<std::string> names = List("cfcard:/");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fine", "hurt"})) << "the damaged file was dropped";
    ASSERT_EQ(dev->ulDamagedCount, 1u);
    EXPECT_EQ(dev->astDamaged[0].ulBlockNum, block);
    EXPECT_EQ(dev->ulBadCount, bad) << "a read-only mount retired a block";
    EXPECT_TRUE(Flash() == flash);
    EXPECT_EQ(Chip().WriteProtectRefusals(), 0u) << "a read-only mount tried to write";
  }
  // Writable, the failing block is retired (what could be read moves).
  PowerUp(false);
  const uint32_t bad = dev->ulBadCount;
  std::vector<uint8_t> content;
  ReadFile("cfcard:/hurt", &content);
  List("cfcard:/");
  EXPECT_EQ(dev->ulBadCount, bad + 1);
}

}  // namespace
}  // namespace kvfstest
