// Start-up of the tffs side: the board's "ofs1:" and the firmware's "mfs:"
// behind the installed tffs driver protocol.
#include <gtest/gtest.h>

#include <filesystem>

#include "FileSystems/Ofs1Folder.h"
#include <Library/FileAccessLib.h>
#include "Support/BoardFixture.h"

#include <Library/IoSystemLib.h>
#include <Protocol/BoardFileDevice.h>

namespace {

// Unlike FileAccessTest, this fixture does not start file access in its set-up, so each test below
// creates the state and calls FileAccessStart itself.
class FileAccessStartTest : public simtest::BoardTest {};

TEST_F(FileAccessStartTest, BothDevicesServeTheFileApi) {
  EFI_HANDLE handle = nullptr;
  ASSERT_NE(FileAccessStateCreate(), nullptr);
  ASSERT_EQ(FileAccessStart(&handle), EFI_SUCCESS);
  VOID *tffs = nullptr;
  // After FileAccessStart the tffs driver protocol can be found through boot services.
  EXPECT_EQ(gBS->LocateProtocol(&gTffsDriverProtocolGuid, nullptr, &tffs), EFI_SUCCESS);
  for (const char *path : {"ofs1:/s.txt", "mfs:/s.txt"}) {
    INT32 fd = FileCreate(FS_KIND_TFFS, path, FS_O_RDWR);
    ASSERT_GE(fd, IOS_FIRST_FD) << path;
    EXPECT_EQ(FileClose(FS_KIND_TFFS, fd), 0);
  }
  // A file created on "ofs1:" appears in the host folder that stands for that device on the board.
  EXPECT_TRUE(std::filesystem::exists(board->ofs1->Folder() / "s.txt"));
  // A path without a device lands on the default device, "ofs1:".
  INT32 fd = IosOpen("s.txt", FS_O_RDONLY, 0);
  EXPECT_GE(fd, IOS_FIRST_FD);
  EXPECT_EQ(IosClose(fd), 0);
}

TEST_F(FileAccessStartTest, ABoardWithoutFileDevicesStillHasMfs) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gBoardFileDeviceProtocolGuid, nullptr, &count, &handles),
            EFI_SUCCESS);
  // The board publishes exactly one file device, "ofs1:". Uninstalling it before FileAccessStart
  // leaves the start with no "ofs1:" to serve.
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(gBS->UninstallProtocolInterface(handles[0], &gBoardFileDeviceProtocolGuid, board->ofs1->Protocol()),
            EFI_SUCCESS);
  gBS->FreePool(handles);
  EFI_HANDLE handle = nullptr;
  ASSERT_NE(FileAccessStateCreate(), nullptr);
  ASSERT_EQ(FileAccessStart(&handle), EFI_SUCCESS);
  INT32 kind = -1;
  // With no file device, an "ofs1:" open fails even with FS_O_CREAT, while "mfs:" still creates
  // files.
  EXPECT_EQ(FileOpen(&kind, "ofs1:/x", FS_O_RDWR | FS_O_CREAT, 0), -1);
  INT32 fd = FileOpen(&kind, "mfs:/x", FS_O_RDWR | FS_O_CREAT, 0);
  EXPECT_GE(fd, IOS_FIRST_FD);
  EXPECT_EQ(FileClose(kind, fd), 0);
}

}  // namespace
