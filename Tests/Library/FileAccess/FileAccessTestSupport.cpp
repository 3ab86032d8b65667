/*
 * Shared fixture for the file access tests. Its set-up brings up the board, creates the file
 * access state and runs FileAccessStart, so every test starts with the tffs side served. Its
 * tear-down fails the test if a file on "ofs1:" or a kvfs handle was left open. Its helpers write
 * and read whole files through the I/O system and return the console text printed since the
 * previous call.
 */
#include "FileAccessTestSupport.h"

#include "FileSystems/Ofs1Folder.h"

#include <Library/FileAccessLib.h>
#include <Library/IoSystemLib.h>

namespace simtest {

void FileAccessTest::SetUp() {
  BoardTest::SetUp();
  // As at power-up: the board has published "ofs1:".
  EFI_HANDLE handle = nullptr;
  ASSERT_NE(FileAccessStateCreate(), nullptr);
  ASSERT_EQ(FileAccessStart(&handle), EFI_SUCCESS);
}

void FileAccessTest::TearDown() {
  EXPECT_EQ(board->ofs1->OpenCount(), 0u) << "a file was left open on ofs1:";
  EXPECT_EQ(kvfs.OpenHandles(), 0u) << "a kvfs handle was left open";
  BoardTest::TearDown();
}

// Returns only the console text added since the last call, then moves the mark to the current end.
std::string FileAccessTest::NewConsole() {
  std::string text = Console().substr(consoleMark_);
  consoleMark_ = Console().size();
  return text;
}

void FileAccessTest::PutFile(const std::string &path, const std::string &content) {
  INT32 fd = IosCreat(path.c_str(), FS_O_RDWR);
  ASSERT_GE(fd, IOS_FIRST_FD) << path;
  ASSERT_EQ(IosWrite(fd, content.data(), UINT32(content.size())), INT32(content.size()));
  ASSERT_EQ(IosClose(fd), 0);
}

std::string FileAccessTest::GetFile(const std::string &path) {
  INT32 fd = IosOpen(path.c_str(), FS_O_RDONLY, 0);
  // A file that cannot be opened reads as "<missing>", so a test can compare it like any other
  // content.
  if (fd < 0) return "<missing>";
  std::string content;
  char buffer[300];
  INT32 count;
  while ((count = IosRead(fd, buffer, sizeof(buffer))) > 0) content.append(buffer, size_t(count));
  IosClose(fd);
  return content;
}

}  // namespace simtest
