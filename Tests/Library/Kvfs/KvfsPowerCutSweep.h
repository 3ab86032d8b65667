// The power-cut sweep of kvfs operations: a scenario (setup, operation,
// what may be on the card after) is run once to count its programs and
// erases, then cut at each of them in each cut mode; after the restart and
// mount every file closed before the cut is intact, the object being
// changed is its old or its new self, nothing is left that no path reaches,
// and the card goes on working (a new object is created with a fresh ID and
// keeps its size over a restart).
//
// The late mode cuts so that the operation seems to complete (a weak page,
// an under-erased block, KvfsFaults in the chip model); the check runs
// after the weak pages' hold time, when their bits have flipped. The page
// the cut left weak may be one the operation was writing of the object
// being changed: that object may then read as damaged (and must be
// reported so), never anything else.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Core/RunControl.h"
#include "KvfsObjectTestSupport.h"

namespace kvfstest {

constexpr sim::NandPowerCutMode kSweepModes[] = {sim::NandPowerCutMode::NotDone, sim::NandPowerCutMode::Torn,
                                                 sim::NandPowerCutMode::Completes, sim::NandPowerCutMode::Late};
constexpr unsigned kSweepModeCount = sizeof(kSweepModes) / sizeof(kSweepModes[0]);

inline const char *SweepModeName(sim::NandPowerCutMode mode) {
  switch (mode) {
    case sim::NandPowerCutMode::NotDone: return "not done";
    case sim::NandPowerCutMode::Torn: return "torn";
    case sim::NandPowerCutMode::Late: return "late";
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
  bool changing = false;  // the operation changes it: a late cut may leave it damaged
};

struct Scenario {
  const char *name;
  std::function<void(class KvfsObjectPowerCutTest &)> setup;
  std::function<void(class KvfsObjectPowerCutTest &)> operation;  // allocates nothing on the host
  // Checks after the uncut run (optional).
  std::function<void(class KvfsObjectPowerCutTest &)> uncutCheck;
  std::vector<Expect> expect;
  std::vector<std::string> root;  // names the root lists after the cut, in any state
  bool savesSnapshot = false;     // uncut, the operation leaves a snapshot the next mount uses
};

class KvfsObjectPowerCutTest : public KvfsObjectTest {
 public:
  KvfsObjectPowerCutTest() : KvfsObjectTest(24, 32) {}

  unsigned CountOperations(const Scenario &s) {
    FreshCard();
    s.setup(*this);
    sim::NandCounters before = Chip().Totals();
    s.operation(*this);
    sim::NandCounters after = Chip().Totals();
    if (s.uncutCheck) s.uncutCheck(*this);
    PowerCycleCard();
    if (s.savesSnapshot) {
      EXPECT_EQ(report.ulSnapshot, uint32_t(KVFS_MOUNT_SNAPSHOT_USED));
    }
    CheckState(s, false);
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
    for (unsigned m = 0; m < kSweepModeCount; m++) {
      const sim::NandPowerCutMode mode = kSweepModes[m];
      for (unsigned n = 1 + m % stride; n <= total; n += stride) {
        SCOPED_TRACE(std::string(s.name) + ", " + SweepModeName(mode) + " cut at operation " + std::to_string(n) + " of " +
                     std::to_string(total));
        FreshCard();
        s.setup(*this);
        Chip().Faults().CutPowerAt(n, mode);
        sim::RunEnd end = sim::RunGuarded([&] { s.operation(*this); });
        ASSERT_EQ(end.outcome, sim::RunOutcome::PowerCut);
        PowerCycleCard();
        const bool late = mode == sim::NandPowerCutMode::Late;
        if (late) board->clock.Advance(sim::kNandWeakPageHoldNs);  // weak pages flip now
        CheckState(s, late);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
      }
    }
  }

  void CheckState(const Scenario &s, bool late) {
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
      if (!found && late && e.changing && dev->ulDamagedCount > 0) continue;  // damaged and reported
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

}  // namespace kvfstest
