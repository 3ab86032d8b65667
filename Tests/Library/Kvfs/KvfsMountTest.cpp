// The mount of a card holding files: what it must never take for a blank
// card, and what a cut delete or recovery leaves behind (blocks of objects
// that are gone), which must never become part of a new object.
#include <gtest/gtest.h>

#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

using KvfsMount = KvfsObjectTest;

// Only a card that reads erased everywhere is formatted: erase records that
// cannot be read at this mount, or that a writer never wrote, leave the
// files where they are.
TEST_F(KvfsMount, ACardWithoutReadableEraseRecordsIsNeverFormatted) {
  struct Case {
    const char *name;
    bool unreadable;  // else: erase records blank (the writer made none)
  } cases[] = {{"records unreadable once", true}, {"no records written", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> content = Pattern(70000, 3);
    ASSERT_TRUE(WriteFile(std::string("cfcard:/") + (c.unreadable ? "a" : "b"), content));
    for (uint32_t b = 0; b < Blocks(); b++) {
      if (c.unreadable) {
        Chip().Faults().MakeUncorrectable(sim::NandUnit::Page(ChipPage(b, 0)), sim::NandArea::Data, 1);
      } else {
        Chip().WriteRaw(ChipPage(b, 0), std::vector<uint8_t>(Chip().Geometry().RawPageSize(), 0xFF));
      }
    }
    PowerCycleCard();
    EXPECT_EQ(report.ulFormatted, 0u);
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadFile(std::string("cfcard:/") + (c.unreadable ? "a" : "b"), &back));
    EXPECT_EQ(back, content);
    ExpectConsistent();
  }
}

// A cut after a file's first block was released but before its data blocks
// were leaves data blocks of an ID no file has. The mount erases them; an
// ID they still hold is never handed out while they exist.
TEST_F(KvfsMount, DataBlocksOfAFileThatIsGoneAreSweptAndTheirIdNotReused) {
  ASSERT_TRUE(WriteFile("cfcard:/gone", Pattern(150000, 4)));
  INT32 fd = Open("cfcard:/gone");
  ASSERT_GE(fd, 0);
  UINT32 id = kvfs_GetHandle(fd)->pObject->ulObjectID;
  ASSERT_EQ(Close(fd), 0);
  KVFS_BLOCK_NODE *file = Node(KVFS_TYPE_FILE, 0, id);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(Node(KVFS_TYPE_DATA, id, 1), nullptr);
  // The first block goes; the power fails before the data blocks follow.
  kvfs_BreakFromComEntry(dev, file, KVFS_TYPE_FILE);
  ReleaseBlock(dev, file);
  EXPECT_NE(kvfs_AllocObjectID(dev), id) << "the data blocks still hold the ID";
  PowerCycleCard();
  EXPECT_GE(report.ulOrphans, 2u);
  EXPECT_EQ(Node(KVFS_TYPE_DATA, id, 1), nullptr);
  // A new small file keeps its size and content over a restart.
  std::vector<uint8_t> small = Pattern(10, 5);
  ASSERT_TRUE(WriteFile("cfcard:/new", small));
  RestartCard();
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFile("cfcard:/new", &back));
  EXPECT_EQ(back, small);
  EXPECT_EQ(List("cfcard:/"), (std::vector<std::string>{"new"}));
  ExpectConsistent();
}

// Entries of a directory that is gone go too, down the tree.
TEST_F(KvfsMount, EntriesOfADirectoryThatIsGoneAreSwept) {
  INT32 fd = Mkdir("cfcard:/d");
  ASSERT_GE(fd, 0);
  UINT32 dirId = kvfs_GetHandle(fd)->pObject->ulObjectID;
  ASSERT_EQ(Close(fd), 0);
  fd = Mkdir("cfcard:/d/e");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Close(fd), 0);
  ASSERT_TRUE(WriteFile("cfcard:/d/e/f", Pattern(80000, 6)));
  ASSERT_TRUE(WriteFile("cfcard:/keep", Pattern(100, 7)));
  KVFS_BLOCK_NODE *dir = Node(KVFS_TYPE_DIR, 0, dirId);
  ASSERT_NE(dir, nullptr);
  kvfs_UpdateDirNameBuffer(dev, dir, nullptr, 0);
  kvfs_BreakFromComEntry(dev, dir, KVFS_TYPE_DIR);
  ReleaseBlock(dev, dir);
  PowerCycleCard();
  EXPECT_EQ(report.ulOrphans, 3u) << "the directory e, the file f and its data block";
  EXPECT_EQ(List("cfcard:/"), (std::vector<std::string>{"keep"}));
  ExpectConsistent();
}

}  // namespace
}  // namespace kvfstest
