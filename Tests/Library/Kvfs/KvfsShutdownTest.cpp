// Shutdown close: what is open reaches the card, then every entry of the
// driver protocol is refused; a second close does nothing.
#include <gtest/gtest.h>

#include "KvfsObjectTestSupport.h"

namespace kvfstest {
namespace {

using KvfsShutdown = KvfsObjectTest;

UINT32 mClock = 1000;
UINT32 TickingNow() { return mClock += 7; }

TEST_F(KvfsShutdown, CloseStoresOpenFilesThenRefusesEveryEntryAndASecondCloseDoesNothing) {
  gKvfsNowHook = TickingNow;
  std::vector<uint8_t> closed = Pattern(3000, 1);
  std::vector<uint8_t> open = Pattern(70000, 2);  // reaches a data block
  ASSERT_TRUE(WriteFile("cfcard:/closed", closed));
  INT32 fd = Create("cfcard:/open");
  ASSERT_GE(fd, 0);
  UINT32 created = mClock;
  ASSERT_EQ(Write(fd, open), INT32(open.size()));
  ASSERT_NE(dev->pDirtyHead, nullptr) << "the last pages are still in the cache";
  INT32 dir = Mkdir("cfcard:/dir");
  ASSERT_GE(dir, 0);

  EXPECT_EQ(kvfs_SetSafeClose(), 0u);
  EXPECT_EQ(g_ulKvfsSafeClose, 1u);
  EXPECT_EQ(dev->pDirtyHead, nullptr);
  sim::NandCounters atClose = Chip().Totals();

  CHAR8 name[100];
  FileInfoRecord info{};
  StatRecord stat{};
  FileInfoRecord *all = nullptr;
  UINT32 count = 0;
  EXPECT_EQ(Open("cfcard:/closed"), -1);
  EXPECT_EQ(Create("cfcard:/new"), -1);
  EXPECT_EQ(Mkdir("cfcard:/newdir"), -1);
  EXPECT_EQ(Write(fd, Pattern(10, 3)), -1);
  EXPECT_EQ(Seek(fd, 0, FS_SEEK_SET), -1);
  EXPECT_EQ(Read(fd, 10).size(), 0u);
  EXPECT_EQ(kvfs->Fstat(kvfs, fd, &info, &stat), -1);
  EXPECT_EQ(kvfs->ReadDir(kvfs, dir, name, 0, &info), -1);
  EXPECT_EQ(kvfs->ReadDirAll(kvfs, dir, name, 0, &all, &count), -1);
  EXPECT_EQ(Close(fd), -1);
  EXPECT_EQ(Delete("cfcard:/closed"), -1);
  EXPECT_EQ(kvfs_SetSafeClose(), 0u);
  sim::NandCounters after = Chip().Totals();
  EXPECT_EQ(after.programs, atClose.programs) << "nothing is written after the close";
  EXPECT_EQ(after.erases, atClose.erases);

  // The next power-on finds both files whole, the open one with the time
  // of its last write.
  kvfs_ForgetObjects();
  kvfs_ForgetDevices();
  ASSERT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
  RestartAfterPowerCut();
  ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFile("cfcard:/closed", &back));
  EXPECT_EQ(back, closed);
  ASSERT_TRUE(ReadFile("cfcard:/open", &back));
  EXPECT_EQ(back, open);
  fd = Open("cfcard:/open");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kvfs->Fstat(kvfs, fd, &info, &stat), 0);
  EXPECT_GT(stat.ulModifyTime, created) << "the modification time of the open file was stored";
  EXPECT_EQ(Close(fd), 0);
  EXPECT_EQ(List("cfcard:/"), (std::vector<std::string>{"dir", "closed", "open"}));
  cardPool = board->core.PoolBytesInUse();
  devUseCount = dev->ulUseCount;
}

}  // namespace
}  // namespace kvfstest
