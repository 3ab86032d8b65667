// Power cuts at every program and erase of the object-layer operations, in
// the three ways a cut can leave a page or block: after the restart and
// mount every file closed before the cut is intact, the object being
// changed is its old or its new self, nothing is left that no path reaches,
// and the card goes on working (a new object is created with a fresh ID and
// keeps its size over a restart).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Core/RunControl.h"
#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

const sim::NandPowerCutMode kModes[] = {sim::NandPowerCutMode::NotDone, sim::NandPowerCutMode::Torn,
                                        sim::NandPowerCutMode::Completes};

const char *ModeName(sim::NandPowerCutMode mode) {
  switch (mode) {
    case sim::NandPowerCutMode::NotDone: return "not done";
    case sim::NandPowerCutMode::Torn: return "torn";
    default: return "completes";
  }
}

// What may be on the card after the cut: each path with the contents it
// may hold (an empty list: it must be absent; "dir": a directory).
struct Expect {
  std::string path;
  std::vector<std::vector<uint8_t>> allowed;
  bool mayBeAbsent = false;
  bool dir = false;
};

struct Scenario {
  const char *name;
  std::function<void(class KvfsObjectPowerCutTest &)> setup;
  std::function<void(class KvfsObjectPowerCutTest &)> operation;  // allocates nothing on the host
  std::vector<Expect> expect;
  std::vector<std::string> root;  // names the root lists after the cut, in any state
  // What must hold between the paths (after the per-path checks).
  std::function<void(class KvfsObjectPowerCutTest &)> together;
};

class KvfsObjectPowerCutTest : public KvfsObjectTest {
 public:
  KvfsObjectPowerCutTest() : KvfsObjectTest(24, 32) {}

  void FreshBoard() {
    kvfs_ForgetObjects();
    kvfs_ForgetDevices();
    dev = nullptr;
    board.reset();
    board = std::make_unique<sim::Board>("", settings);
    UefiLibConstructor(nullptr, board->core.SystemTable());
    StartBoard();
    ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs), EFI_SUCCESS);
  }

  unsigned CountOperations(const Scenario &s) {
    FreshBoard();
    s.setup(*this);
    sim::NandCounters before = Chip().Totals();
    s.operation(*this);
    sim::NandCounters after = Chip().Totals();
    PowerCycleCard();
    CheckState(s);
    return unsigned((after.programs - before.programs) + (after.erases - before.erases));
  }

  // The 32-bit build runs under an emulator: it cuts every fourth
  // operation of each mode, the host build every one.
  static constexpr unsigned kEmulatedStride = sizeof(void *) == 4 ? 4 : 1;

  void Sweep(const Scenario &s, unsigned stride = 1) {
    stride *= kEmulatedStride;
    unsigned total = CountOperations(s);
    ASSERT_GT(total, 0u);
    // With a stride, each mode starts one further on: every operation is
    // still cut, in one of the modes.
    for (unsigned m = 0; m < 3; m++) {
      const sim::NandPowerCutMode mode = kModes[m];
      for (unsigned n = 1 + m % stride; n <= total; n += stride) {
        SCOPED_TRACE(std::string(s.name) + ", " + ModeName(mode) + " cut at operation " + std::to_string(n) + " of " +
                     std::to_string(total));
        FreshBoard();
        s.setup(*this);
        Chip().Faults().CutPowerAt(n, mode);
        sim::RunEnd end = sim::RunGuarded([&] { s.operation(*this); });
        ASSERT_EQ(end.outcome, sim::RunOutcome::PowerCut);
        PowerCycleCard();
        CheckState(s);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
      }
    }
  }

  void CheckState(const Scenario &s) {
    for (const Expect &e : s.expect) {
      SCOPED_TRACE(e.path);
      if (e.dir) {
        INT32 fd = Open(e.path, FS_O_RDWR, FS_MODE_DIR);
        if (fd >= 0) Close(fd);
        EXPECT_TRUE(fd >= 0 || e.mayBeAbsent);
        continue;
      }
      std::vector<uint8_t> content;
      bool found = ReadFile(e.path, &content);
      if (!found) {
        EXPECT_EQ(Open(e.path), -1) << "the file is there but cannot be read whole";
        EXPECT_TRUE(e.mayBeAbsent) << "the file is gone";
        continue;
      }
      bool match = false;
      for (const std::vector<uint8_t> &allowed : e.allowed) match = match || allowed == content;
      EXPECT_TRUE(match) << "neither old nor new content (" << content.size() << " bytes)";
    }
    std::vector<std::string> names = List("cfcard:/");
    for (const std::string &name : names) {
      bool known = false;
      for (const std::string &r : s.root) known = known || r == name;
      EXPECT_TRUE(known) << "the root lists " << name;
    }
    if (s.together) s.together(*this);
    ExpectNoOrphans();
    ExpectConsistent();
    // The card goes on working: a new file gets an ID of its own.
    const std::vector<uint8_t> probe = Pattern(10, 77);
    ASSERT_TRUE(WriteFile("cfcard:/probe", probe));
    RestartCard();
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadFile("cfcard:/probe", &back));
    EXPECT_EQ(back, probe);
    EXPECT_EQ(Delete("cfcard:/probe"), 0);
  }

  // Every data block belongs to a file, every entry to a directory.
  void ExpectNoOrphans() {
    for (uint32_t b = 0; b < KVFS_DATA_HASH_BUCKETS; b++) {
      for (KVFS_BLOCK_NODE *n = dev->astDataHash[b].pHead; n != nullptr; n = n->pHashNext) {
        bool found = false;
        for (uint32_t f = 0; f < KVFS_FILE_HASH_BUCKETS; f++) {
          for (KVFS_BLOCK_NODE *file = dev->astFileHash[f].pHead; file != nullptr; file = file->pHashNext) {
            found = found || file->ulObjectID == n->ulFatherID;
          }
        }
        EXPECT_TRUE(found) << "an orphan data block of file " << n->ulFatherID;
      }
    }
  }

  // Operations on prepared data (a cut run must not allocate on the host).
  void CreateWrite(const char *path, const std::vector<uint8_t> &data) {
    INT32 fd = kvfs->Create(kvfs, path, FS_O_RDWR, 0);
    if (fd < 0) return;
    kvfs->Write(kvfs, fd, data.data(), UINT32(data.size()));
    kvfs->Close(kvfs, fd);
  }
  void Rename(const char *from, const char *to) { kvfs->Rename(kvfs, from, to); }
  void Truncate(const char *path, UINT32 size) {
    INT32 fd = kvfs->Open(kvfs, path, FS_O_RDWR, 0);
    if (fd < 0) return;
    KvfsHandle *handle = kvfs_GetHandle(fd);
    kvfs_TruncateObject(handle->pObject, size);
    kvfs->Close(kvfs, fd);
  }

  std::map<uint32_t, std::vector<uint8_t>> data;
  const std::vector<uint8_t> &Data(uint32_t size, uint32_t seed) {
    uint32_t key = size * 131 + seed;
    auto it = data.find(key);
    if (it == data.end()) it = data.emplace(key, Pattern(size, seed)).first;
    return it->second;
  }
};

// Two blocks and a bit: the first block holds 28 pages of 2048 bytes.
constexpr uint32_t kBig = 28 * 2048 + 31 * 2048 + 5000;

std::vector<uint8_t> Prefix(const std::vector<uint8_t> &v, size_t n) { return std::vector<uint8_t>(v.begin(), v.begin() + n); }

TEST_F(KvfsObjectPowerCutTest, DeleteLeavesTheFileWholeOrGone) {
  Scenario s;
  s.name = "delete";
  const std::vector<uint8_t> &big = Data(kBig, 1);
  const std::vector<uint8_t> &keep = Data(3000, 2);
  s.setup = [&](KvfsObjectPowerCutTest &t) {
    t.CreateWrite("cfcard:/keep", keep);
    t.CreateWrite("cfcard:/big", big);
  };
  s.operation = [](KvfsObjectPowerCutTest &t) { t.kvfs->Delete(t.kvfs, "cfcard:/big"); };
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/big", {big}, true}};
  s.root = {"keep", "big"};
  Sweep(s);
}

TEST_F(KvfsObjectPowerCutTest, CreateAndWriteWithCloseGiveNoFileOrAWholeOne) {
  Scenario s;
  s.name = "create+write+close";
  const std::vector<uint8_t> &big = Data(kBig, 3);
  const std::vector<uint8_t> &keep = Data(3000, 4);
  s.setup = [&](KvfsObjectPowerCutTest &t) { t.CreateWrite("cfcard:/keep", keep); };
  s.operation = [&](KvfsObjectPowerCutTest &t) { t.CreateWrite("cfcard:/new", big); };
  // A cut while the data is written leaves the file with what its flushes
  // completed: a prefix made of whole flushes.
  Expect created{"cfcard:/new", {big}, true};
  for (uint32_t n = 0; n <= kBig; n += 2048) created.allowed.push_back(Prefix(big, n));
  s.expect = {{"cfcard:/keep", {keep}}, created};
  s.root = {"keep", "new"};
  Sweep(s, 3);
}

TEST_F(KvfsObjectPowerCutTest, MkdirGivesNoDirectoryOrAWholeOne) {
  Scenario s;
  s.name = "mkdir";
  const std::vector<uint8_t> &keep = Data(3000, 5);
  s.setup = [&](KvfsObjectPowerCutTest &t) { t.CreateWrite("cfcard:/keep", keep); };
  s.operation = [](KvfsObjectPowerCutTest &t) {
    INT32 fd = t.kvfs->Mkdir(t.kvfs, "cfcard:/dir", FS_O_RDWR, 0);
    if (fd >= 0) t.kvfs->Close(t.kvfs, fd);
  };
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/dir", {}, true, true}};
  s.root = {"keep", "dir"};
  Sweep(s);
}

TEST_F(KvfsObjectPowerCutTest, TruncateLeavesTheOldOrTheNewFileNeverAMix) {
  const std::vector<uint8_t> &big = Data(kBig, 6);
  const std::vector<uint8_t> &keep = Data(3000, 7);
  for (UINT32 size : {UINT32(28 * 2048 + 31 * 2048 / 2), UINT32(5000)}) {
    Scenario s;
    s.name = size == 5000 ? "truncate into the first block" : "truncate into a data block";
    s.setup = [&](KvfsObjectPowerCutTest &t) {
      t.CreateWrite("cfcard:/keep", keep);
      t.CreateWrite("cfcard:/big", big);
    };
    s.operation = [size](KvfsObjectPowerCutTest &t) { t.Truncate("cfcard:/big", size); };
    s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/big", {big, Prefix(big, size)}}};
    s.root = {"keep", "big"};
    Sweep(s, 3);
  }
}

// A rename that replaces a file: the name reads as the replaced file while
// the renamed one keeps its old name, then as the renamed file with the old
// name gone; never both, neither or a mix. Both directions of size: a small
// file over one with data blocks (which must all go), and the reverse.
TEST_F(KvfsObjectPowerCutTest, RenameOverAFileLeavesTheNameOnTheOldOrTheNewFile) {
  const std::vector<uint8_t> &big = Data(kBig, 10);
  const std::vector<uint8_t> &small = Data(5000, 11);
  const std::vector<uint8_t> &keep = Data(3000, 12);
  struct {
    const char *name;
    const std::vector<uint8_t> *replaced;
    const std::vector<uint8_t> *renamed;
    unsigned stride;
  } const cases[] = {{"rename small over big", &big, &small, 1}, {"rename big over small", &small, &big, 2}};
  for (const auto &c : cases) {
    Scenario s;
    s.name = c.name;
    s.setup = [&](KvfsObjectPowerCutTest &t) {
      t.CreateWrite("cfcard:/keep", keep);
      t.CreateWrite("cfcard:/name", *c.replaced);
      t.CreateWrite("cfcard:/new.tmp", *c.renamed);
    };
    s.operation = [](KvfsObjectPowerCutTest &t) { t.Rename("cfcard:/new.tmp", "cfcard:/name"); };
    s.expect = {{"cfcard:/keep", {keep}},
                {"cfcard:/name", {*c.replaced, *c.renamed}},
                {"cfcard:/new.tmp", {*c.renamed}, true}};
    s.root = {"keep", "name", "new.tmp"};
    s.together = [&](KvfsObjectPowerCutTest &t) {
      std::vector<uint8_t> named;
      std::vector<uint8_t> temporary;
      ASSERT_TRUE(t.ReadFile("cfcard:/name", &named));
      bool renamed = named == *c.renamed;
      EXPECT_EQ(t.ReadFile("cfcard:/new.tmp", &temporary), !renamed)
          << (renamed ? "the renamed file kept its old name too" : "the renamed file is gone");
      std::vector<std::string> names = t.List("cfcard:/");
      EXPECT_EQ(std::count(names.begin(), names.end(), "name"), 1) << "the name is listed twice";
    };
    Sweep(s, c.stride);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

// A rename to a free name, and of a directory with a file in it: the object
// is under one of its two names, never both or neither.
TEST_F(KvfsObjectPowerCutTest, RenameToAFreeNameLeavesTheObjectUnderOneOfItsNames) {
  const std::vector<uint8_t> &big = Data(kBig, 13);
  const std::vector<uint8_t> &inside = Data(3000, 14);
  Scenario file;
  file.name = "rename a file";
  file.setup = [&](KvfsObjectPowerCutTest &t) { t.CreateWrite("cfcard:/old", big); };
  file.operation = [](KvfsObjectPowerCutTest &t) { t.Rename("cfcard:/old", "cfcard:/New"); };
  file.expect = {{"cfcard:/old", {big}, true}, {"cfcard:/New", {big}, true}};
  file.root = {"old", "New"};
  file.together = [](KvfsObjectPowerCutTest &t) {
    std::vector<std::string> names = t.List("cfcard:/");
    EXPECT_EQ(names.size(), 1u) << "the file is under both names or none";
  };
  Sweep(file, 2);
  if (HasFatalFailure() || HasNonfatalFailure()) return;

  Scenario dir;
  dir.name = "rename a directory";
  dir.setup = [&](KvfsObjectPowerCutTest &t) {
    INT32 fd = t.kvfs->Mkdir(t.kvfs, "cfcard:/d1", FS_O_RDWR, 0);
    if (fd >= 0) t.kvfs->Close(t.kvfs, fd);
    t.CreateWrite("cfcard:/d1/f", inside);
  };
  dir.operation = [](KvfsObjectPowerCutTest &t) { t.Rename("cfcard:/d1", "cfcard:/d2"); };
  dir.expect = {{"cfcard:/d1/f", {inside}, true}, {"cfcard:/d2/f", {inside}, true}};
  dir.root = {"d1", "d2"};
  dir.together = [&](KvfsObjectPowerCutTest &t) {
    std::vector<std::string> names = t.List("cfcard:/");
    ASSERT_EQ(names.size(), 1u) << "the directory is under both names or none";
    std::vector<uint8_t> content;
    EXPECT_TRUE(t.ReadFile("cfcard:/" + names[0] + "/f", &content) && content == inside);
  };
  Sweep(dir);
}

// The shutdown close with its snapshot: the chain's start block holds a
// file that must move first.
TEST_F(KvfsObjectPowerCutTest, ShutdownCloseWithItsSnapshotLosesNothing) {
  Scenario s;
  s.name = "shutdown close";
  const std::vector<uint8_t> &big = Data(kBig, 8);
  const std::vector<uint8_t> &open = Data(5000, 9);
  s.setup = [&](KvfsObjectPowerCutTest &t) {
    for (const char *name : {"cfcard:/a", "cfcard:/b"}) t.CreateWrite(name, big);
    INT32 fd = t.kvfs->Create(t.kvfs, "cfcard:/open", FS_O_RDWR, 0);
    t.kvfs->Write(t.kvfs, fd, open.data(), UINT32(open.size()));  // left open, pages in the cache
  };
  s.operation = [](KvfsObjectPowerCutTest &t) { kvfs_SetSafeClose(); };
  for (const char *name : {"cfcard:/a", "cfcard:/b"}) s.expect.push_back({name, {big}});
  Expect opened{"cfcard:/open", {open}, true};
  for (uint32_t n = 0; n <= 5000; n += 2048) opened.allowed.push_back(Prefix(open, n));
  s.expect.push_back(opened);
  s.root = {"a", "b", "open"};
  Sweep(s, 3);
}

}  // namespace
}  // namespace kvfstest
