/*
 * Builds the network test boards. NetBoardTest makes the board, an image handle named BootAgent
 * and the library state for it, and loads the storage drivers only on request. TearDown stops the
 * cfcard only if storage was loaded. FtpServerTest first loads its named server, skipping the test
 * when that fails, and points the board's network settings at the server before the board is made.
 */
#include "NetTestSupport.h"

#include <vector>

#include "Support/NandCtlTestSupport.h"

#include <Driver/StorageInitEntry.h>
#include <Library/FileAccessLib.h>
#include <Library/KvfsLib.h>

namespace simtest {

void NetBoardTest::SetUp() {
  BoardTest::SetUp();
  image = board->core.CreateImageHandle("BootAgent");
  ASSERT_NE(NetStateCreate(image), nullptr);
}

void NetBoardTest::TearDown() {
  if (board == nullptr) return;  // skipped before the board was made
  if (storage) KvfsStopCfcard();
  BoardTest::TearDown();
}

void NetBoardTest::LoadStorage() {
  ASSERT_EQ(LoadNandCtl(*board), EFI_SUCCESS);
  ASSERT_EQ(StorageInitEntryPoint(board->core.CreateImageHandle("StorageInit"), board->core.SystemTable()),
            EFI_SUCCESS);
  storage = true;
}

std::string NetBoardTest::BoardFile(const std::string &path) {
  INT32 size = FileGetSize(path.c_str());
  if (size < 0) return "<missing>";
  // One byte larger than the file. An empty file skips the read and yields an empty string.
  std::vector<char> content(size_t(size) + 1);
  UINT32 read = 0;
  // A read counts as done only when FileReadAll returns 1.
  if (size > 0 && FileReadAll(path.c_str(), content.data(), UINT32(content.size()), &read) != 1) return "<unreadable>";
  return std::string(content.data(), read);
}

void FtpServerTest::SetUp() {
  std::string why;
  if (!LoadFtpServer(ServerName(), &server, &why)) GTEST_SKIP() << why;
  settings.net = NetSettingsForServer(ServerAddress(), server.port);
  NetBoardTest::SetUp();
}

}  // namespace simtest
