// Power cuts at every program and erase of the object-layer operations, in
// the four ways a cut can leave a page or block (KvfsPowerCutSweep.h).
#include "KvfsPowerCutSweep.h"

namespace kvfstest {
namespace {

// Two blocks and a bit: the first block holds 28 pages of 2048 bytes.
constexpr uint32_t kBig = 28 * 2048 + 31 * 2048 + 5000;

UINT32 mSeconds = 1700000000;
UINT32 TickingNow() { return ++mSeconds; }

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
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/big", {big}, true, false, true}};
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
  Expect created{"cfcard:/new", {big}, true, false, true};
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
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/dir", {}, true, true, true}};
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
    s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/big", {big, Prefix(big, size)}, false, false, true}};
    s.root = {"keep", "big"};
    Sweep(s, 3);
  }
}

// The shutdown close with its snapshot: the chain's start block holds a
// file that must move first. A cut anywhere in it leaves a snapshot the
// next mount finds damaged (and scans) or whole and current (and uses).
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
  Expect opened{"cfcard:/open", {open}, true, false, true};
  for (uint32_t n = 0; n <= 5000; n += 2048) opened.allowed.push_back(Prefix(open, n));
  s.expect.push_back(opened);
  s.root = {"a", "b", "open"};
  s.savesSnapshot = true;
  Sweep(s, 3);
}

// The boot log's append (open, seek to the end, one entry, close with a
// clock that has moved on) to a log past its first block: the log holds
// its old entries, with or without the new one.
TEST_F(KvfsObjectPowerCutTest, BootLogAppendKeepsTheLogWithOrWithoutTheEntry) {
  Scenario s;
  s.name = "boot-log append";
  const std::vector<uint8_t> &log = Data(28 * 2048 + 3000, 10);
  const std::vector<uint8_t> &entry = Data(90, 11);
  std::vector<uint8_t> appended = log;
  appended.insert(appended.end(), entry.begin(), entry.end());
  const std::vector<uint8_t> &keep = Data(3000, 12);
  s.setup = [&](KvfsObjectPowerCutTest &t) {
    gKvfsNowHook = TickingNow;
    t.CreateWrite("cfcard:/keep", keep);
    t.CreateWrite("cfcard:/bioslog.log", log);
  };
  s.operation = [&](KvfsObjectPowerCutTest &t) {
    INT32 fd = t.kvfs->Open(t.kvfs, "cfcard:/bioslog.log", FS_O_RDWR, 0);
    if (fd < 0) return;
    t.kvfs->Seek(t.kvfs, fd, 0, FS_SEEK_END);
    t.kvfs->Write(t.kvfs, fd, entry.data(), UINT32(entry.size()));
    t.kvfs->Close(t.kvfs, fd);
  };
  s.expect = {{"cfcard:/keep", {keep}}, {"cfcard:/bioslog.log", {log, appended}, false, false, true}};
  s.root = {"keep", "bioslog.log"};
  Sweep(s);
}

}  // namespace
}  // namespace kvfstest
