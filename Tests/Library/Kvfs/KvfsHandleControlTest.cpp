// Truncation of an open file to any smaller size and a flush that keeps it
// open: what a host file system served from the card needs beyond the
// driver protocol.
#include <gtest/gtest.h>

#include <Library/KvfsLib.h>

#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

using KvfsHandleControl = KvfsObjectTest;

std::vector<uint8_t> Prefix(const std::vector<uint8_t> &bytes, size_t size) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + size);
}

TEST_F(KvfsHandleControl, TruncationKeepsEveryByteBelowTheNewSizeAcrossARemount) {
  const std::vector<uint8_t> content = Pattern(150000, 4);  // a first block and data blocks
  // New ends in the first block, at a page boundary, inside a data block,
  // at a block boundary, and the size itself.
  const uint32_t sizes[] = {150000, 140001, 70000, 2048, 100, 1, 0};
  ASSERT_TRUE(WriteFile("cfcard:/t", content));
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    INT32 fd = Open("cfcard:/t");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KvfsTruncateHandle(fd, size), 0);
    EXPECT_EQ(Seek(fd, 0, FS_SEEK_END), INT32(size)) << "the open handle sees the new size";
    ASSERT_EQ(Close(fd), 0);
    RestartCard();
    std::vector<uint8_t> read;
    ASSERT_TRUE(ReadFile("cfcard:/t", &read));
    EXPECT_TRUE(read == Prefix(content, size));
  }
  ExpectNoLeaks();
}

TEST_F(KvfsHandleControl, RefusesWhatTruncationCannotDo) {
  ASSERT_TRUE(WriteFile("cfcard:/f", Pattern(5000, 1)));
  ASSERT_EQ(Close(Mkdir("cfcard:/d")), 0);
  INT32 readOnly = Open("cfcard:/f", FS_O_RDONLY);
  INT32 writable = Open("cfcard:/f");
  INT32 directory = Open("cfcard:/d", FS_O_RDWR, FS_MODE_DIR);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(writable, 0);
  ASSERT_GE(directory, 0);
  struct {
    const char *what;
    INT32 fd;
    UINT32 size;
    bool flushRefused;  // a flush has nothing to refuse on a writable handle
  } const cases[] = {
      {"a read-only handle", readOnly, 10, true},
      {"beyond the end", writable, 5001, false},
      {"a directory", directory, 0, false},
      {"no handle", 0x7FFF, 0, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KvfsTruncateHandle(c.fd, c.size), -1) << c.what;
    EXPECT_EQ(KvfsFlushHandle(c.fd), c.flushRefused ? -1 : 0) << c.what;
  }
  EXPECT_EQ(Seek(writable, 0, FS_SEEK_END), 5000) << "nothing was cut";
  for (INT32 fd : {readOnly, writable, directory}) EXPECT_EQ(Close(fd), 0);
  ExpectNoLeaks();
}

TEST_F(KvfsHandleControl, AFlushKeepsTheFileOpenAndWhatItWroteSurvivesAPowerCut) {
  const std::vector<uint8_t> content = Pattern(9000, 2);
  INT32 fd = Create("cfcard:/log");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Write(fd, content), INT32(content.size()));
  EXPECT_EQ(KvfsFlushHandle(fd), 0);
  ASSERT_EQ(Write(fd, Pattern(10, 3)), 10) << "still open for writing";
  PowerCycleCard();  // never closed
  std::vector<uint8_t> read;
  ASSERT_TRUE(ReadFile("cfcard:/log", &read));
  EXPECT_TRUE(Prefix(read, content.size()) == content) << "the flushed bytes are on the chip";
}

TEST_F(KvfsHandleControl, NothingRunsAfterTheShutdownClose) {
  ASSERT_TRUE(WriteFile("cfcard:/f", Pattern(5000, 1)));
  INT32 fd = Open("cfcard:/f");
  ASSERT_GE(fd, 0);
  kvfs_SetSafeClose();
  EXPECT_EQ(KvfsTruncateHandle(fd, 10), -1);
  EXPECT_EQ(KvfsFlushHandle(fd), -1);
  PowerCycleCard();
  std::vector<uint8_t> read;
  ASSERT_TRUE(ReadFile("cfcard:/f", &read));
  EXPECT_EQ(read.size(), 5000u);
}

}  // namespace
}  // namespace kvfstest
