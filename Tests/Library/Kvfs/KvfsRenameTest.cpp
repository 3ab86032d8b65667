// Rename through the kvfs driver protocol: a file takes a new name in its
// directory (replacing a file of that name, whose blocks go back to the
// pool), keeps its content, times and open handles, and every request that
// cannot be done is refused with its error number and changes nothing.
// What a power cut does to a rename: KvfsObjectPowerCutTest.
#include <gtest/gtest.h>

#include <algorithm>

#include "KvfsObjectTestSupport.h"
#include "KvfsRename.h"

namespace kvfstest {
namespace {

using KvfsRename = KvfsObjectTest;

INT32 Rename(KvfsObjectTest &t, const std::string &from, const std::string &to) {
  return t.kvfs->Rename(t.kvfs, from.c_str(), to.c_str());
}

TEST_F(KvfsRename, AFileReplacedByRenameGivesBackAllItsBlocks) {
  const std::vector<uint8_t> big = Pattern(28 * 2048 + 31 * 2048 + 9000, 1);
  const std::vector<uint8_t> small = Pattern(5000, 2);
  ASSERT_TRUE(WriteFile("cfcard:/new", small));
  const uint32_t erasedBefore = dev->ulErasedCount;
  ASSERT_TRUE(WriteFile("cfcard:/name", big));
  FileInfoRecord before{};
  INT32 fd = Open("cfcard:/new");
  StatRecord stat{};
  ASSERT_EQ(kvfs->Fstat(kvfs, fd, &before, &stat), 0);
  Close(fd);

  ASSERT_EQ(Rename(*this, "cfcard:/new", "cfcard:/name"), 0);
  EXPECT_EQ(dev->ulErasedCount, erasedBefore) << "blocks of the replaced file were kept";
  EXPECT_EQ(List("cfcard:/"), std::vector<std::string>{"name"});
  for (int restart = 0; restart < 2; restart++) {
    std::vector<uint8_t> content;
    ASSERT_TRUE(ReadFile("cfcard:/name", &content));
    EXPECT_EQ(content, small);
    fd = Open("cfcard:/name");
    FileInfoRecord after{};
    StatRecord afterStat{};
    ASSERT_EQ(kvfs->Fstat(kvfs, fd, &after, &afterStat), 0);
    Close(fd);
    EXPECT_EQ(afterStat.ulModifyTime, stat.ulModifyTime) << "a rename is not a write";
    EXPECT_EQ(afterStat.ulChangeTime, stat.ulChangeTime);
    EXPECT_EQ(after.ulObjectId, before.ulObjectId);
    RestartCard();
  }
}

TEST_F(KvfsRename, ANameTakesANewCaseAndAnOpenFileFollowsItsNewName) {
  const std::vector<uint8_t> first = Pattern(3000, 3);
  const std::vector<uint8_t> more = Pattern(2500, 4);
  ASSERT_TRUE(WriteFile("cfcard:/pkg.cc", first));
  INT32 fd = Open("cfcard:/pkg.cc");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Rename(*this, "cfcard:/pkg.cc", "cfcard:/PKG.CC"), 0);
  EXPECT_EQ(List("cfcard:/"), std::vector<std::string>{"PKG.CC"});
  ASSERT_EQ(Rename(*this, "cfcard:/pkg.cc", "cfcard:/v2.cc"), 0) << "names still match in any case";
  // The handle opened under the old name reads and writes the same file.
  EXPECT_EQ(Read(fd, 3000), first);
  EXPECT_EQ(Write(fd, more), INT32(more.size()));
  ASSERT_EQ(Close(fd), 0);
  RestartCard();
  std::vector<uint8_t> content;
  ASSERT_TRUE(ReadFile("cfcard:/v2.cc", &content));
  std::vector<uint8_t> whole = first;
  whole.insert(whole.end(), more.begin(), more.end());
  EXPECT_EQ(content, whole);
  EXPECT_EQ(List("cfcard:/"), std::vector<std::string>{"v2.cc"});
}

TEST_F(KvfsRename, ADirectoryTakesANewNameWithItsEntries) {
  Close(Mkdir("cfcard:/logs"));
  ASSERT_TRUE(WriteFile("cfcard:/logs/a", Pattern(100, 5)));
  ASSERT_EQ(Rename(*this, "cfcard:/logs", "cfcard:/old-logs"), 0);
  RestartCard();
  EXPECT_EQ(List("cfcard:/"), std::vector<std::string>{"old-logs"});
  std::vector<uint8_t> content;
  EXPECT_TRUE(ReadFile("cfcard:/old-logs/a", &content));
  EXPECT_EQ(content, Pattern(100, 5));
}

// Every request kvfs cannot do: -1, its error number, nothing changed.
TEST_F(KvfsRename, WhatCannotBeRenamedIsRefusedWithItsReasonAndChangesNothing) {
  for (const char *d : {"cfcard:/d1", "cfcard:/d2"}) {
    INT32 fd = Mkdir(d);
    ASSERT_GE(fd, 0);
    Close(fd);
  }
  ASSERT_TRUE(WriteFile("cfcard:/d1/f", Pattern(10, 6)));
  ASSERT_TRUE(WriteFile("cfcard:/g", Pattern(20, 7)));
  ASSERT_TRUE(WriteFile("cfcard:/open", Pattern(30, 8)));
  INT32 held = Open("cfcard:/open");
  const uint32_t objects = kvfs_ObjectsInUse(dev->usDevNum);
  const std::string tooLong = "cfcard:/" + std::string(251, 'n');
  const std::string wayTooLong = "cfcard:/" + std::string(260, 'n');
  struct {
    std::string from, to;
    INT32 errNo;
  } const cases[] = {
      {"cfcard:/d1/f", "cfcard:/d2/f", KVFS_ENO_CROSS_DIR},
      {"cfcard:/d1/f", "cfcard:/f", KVFS_ENO_CROSS_DIR},
      {"cfcard:/g", "ofs1:/g", KVFS_ENO_CROSS_DIR},
      {"cfcard:/missing", "cfcard:/h", KVFS_ENO_NODE_NOT_FOUND},
      {"cfcard:/nodir/f", "cfcard:/nodir/h", KVFS_ENO_DIR_NOT_FOUND},
      {"cfcard:/g", "cfcard:/nodir/g", KVFS_ENO_DIR_NOT_FOUND},
      {"cfcard:/", "cfcard:/root", KVFS_ENO_NODE_NOT_FOUND},
      {"cfcard:/g", tooLong, KVFS_ENO_NAME_TOO_LONG},
      {"cfcard:/g", wayTooLong, KVFS_ENO_NAME_TOO_LONG},
      {"cfcard:/g", "cfcard:/d1", KVFS_ENO_EXISTS},
      {"cfcard:/d2", "cfcard:/g", KVFS_ENO_EXISTS},
      {"cfcard:/d2", "cfcard:/d1", KVFS_ENO_EXISTS},
      {"cfcard:/g", "cfcard:/open", KVFS_ENO_OPEN},
      {"cfcard:/g", "cfcard:/a*b", KVFS_ENO_PATH_SYNTAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to.substr(0, 40));
    gKvfsErrNo = 0;
    EXPECT_EQ(Rename(*this, c.from, c.to), -1);
    EXPECT_EQ(gKvfsErrNo, c.errNo) << std::hex << gKvfsErrNo;
    EXPECT_EQ(kvfs_ObjectsInUse(dev->usDevNum), objects) << "an object record was kept";
  }
  Close(held);
  RestartCard();
  std::vector<uint8_t> content;
  EXPECT_TRUE(ReadFile("cfcard:/d1/f", &content) && content == Pattern(10, 6));
  EXPECT_TRUE(ReadFile("cfcard:/g", &content) && content == Pattern(20, 7));
  EXPECT_TRUE(ReadFile("cfcard:/open", &content) && content == Pattern(30, 8));
  std::vector<std::string> root = List("cfcard:/");
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"d1", "d2", "g", "open"}));
}

// The rename's fresh block may come from the few erased blocks kvfs keeps:
// it gives the old block back at once, so a card filled to its reserve can
// still replace a file.
TEST_F(KvfsRename, ACardFilledToItsReserveStillRenames) {
  ASSERT_TRUE(WriteFile("cfcard:/name", Pattern(100, 9)));
  ASSERT_TRUE(WriteFile("cfcard:/new", Pattern(200, 10)));
  std::vector<uint8_t> filler = Pattern(31 * 2048, 11);
  for (int i = 0; dev->ulErasedCount > KVFS_RESERVED_ERASED; i++) {
    if (!WriteFile("cfcard:/fill" + std::to_string(i), filler)) break;
  }
  ASSERT_LE(dev->ulErasedCount, UINT32(KVFS_RESERVED_ERASED));
  EXPECT_EQ(Rename(*this, "cfcard:/new", "cfcard:/name"), 0);
  std::vector<uint8_t> content;
  EXPECT_TRUE(ReadFile("cfcard:/name", &content) && content == Pattern(200, 10));
}

}  // namespace
}  // namespace kvfstest
