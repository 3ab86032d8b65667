/*
 * Implements the fixture's card lifecycle and its file helpers. Each way of bringing the card up
 * (SetUp, RestartCard, PowerCycleCard, FreshCard) ends by recording the idle pool bytes and the
 * device's use count as baselines, and ExpectNoLeaks compares against them. TearDown checks for
 * leaks only while the device is still in use. The file helpers wrap the protocol's Open, Read,
 * Write and ReadDir.
 */
#include "KvfsObjectTestSupport.h"

#include <Library/UefiBootServicesTableLib.h>

namespace kvfstest {

// Returns the in-use table entry named "cfcard:", or null when there is no table or no such entry.
static KVFS_DEVICE *CardDevice() {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  if (table == nullptr) return nullptr;
  for (uint32_t i = 0; i < KVFS_MAX_DEVICES; i++) {
    if (table[i].ucInUse && std::string(table[i].szName) == "cfcard:") return &table[i];
  }
  return nullptr;
}

void KvfsObjectTest::SetUp() {
  KvfsTest::SetUp();
  // If the base setup failed, the board or device may not exist, so nothing further is started.
  if (HasFatalFailure()) return;
  ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs), EFI_SUCCESS);
  // Taken after the card has started, so the baselines describe a mounted, idle card.
  cardPool = board->core.PoolBytesInUse();
  devUseCount = dev->ulUseCount;
}

void KvfsObjectTest::TearDown() {
  // A test that left the card unmounted skips the leak checks.
  if (dev != nullptr && dev->ucInUse) {
    ExpectNoLeaks();
    EXPECT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
    EXPECT_EQ(board->core.PoolBytesInUse(), poolBaseline) << "pool bytes leaked";
  }
  kvfs_ForgetObjects();
  gKvfsNowHook = kvfs_Now;  // a test may have set its own clock
  KvfsTest::TearDown();
}

void KvfsObjectTest::RestartCard() {
  ASSERT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBaseline) << "pool bytes leaked by the unmount";
  // The test chip is smaller than the part NandCtl takes it for: mount it
  // over its real blocks, then let the start-up routine install the
  // protocol over the mounted card.
  Mount();
  ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
  // After the remount, the device is found again by name rather than reused.
  dev = CardDevice();
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs), EFI_SUCCESS);
  cardPool = board->core.PoolBytesInUse();
  devUseCount = dev->ulUseCount;
}

void KvfsObjectTest::PowerCycleCard() {
  kvfs_ForgetObjects();
  kvfs_ForgetDevices();
  ASSERT_EQ(KvfsStopCfcard(), EFI_SUCCESS);  // only the protocol is left to go
  RestartAfterPowerCut();
  ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
  cardPool = board->core.PoolBytesInUse();
  devUseCount = dev->ulUseCount;
}

void KvfsObjectTest::FreshCard() {
  kvfs_ForgetObjects();
  kvfs_ForgetDevices();
  // The device pointer is cleared before the board that owns it is destroyed.
  dev = nullptr;
  board.reset();
  board = std::make_unique<sim::Board>("", settings);
  UefiLibConstructor(nullptr, board->core.SystemTable());
  StartBoard();
  ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs), EFI_SUCCESS);
  cardPool = board->core.PoolBytesInUse();
  devUseCount = dev->ulUseCount;
}

void KvfsObjectTest::ExpectNoLeaks() {
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(kvfs_HandlesInUse(dev->usDevNum), 0u) << "a handle is still in use";
  EXPECT_EQ(kvfs_ObjectsInUse(dev->usDevNum), 0u) << "an object record is still in use";
  EXPECT_EQ(dev->ulUseCount, devUseCount) << "the device's use count drifted";
  EXPECT_EQ(kvfs_PageBufInUse(dev), 0u);
  EXPECT_EQ(kvfs_BlockInfoInUse(dev), 0u);
}

std::vector<uint8_t> KvfsObjectTest::Read(INT32 fd, uint32_t length, INT32 *result) {
  std::vector<uint8_t> out(length);
  INT32 n = kvfs->Read(kvfs, fd, out.data(), length);
  if (result != nullptr) *result = n;
  // A negative result gives an empty vector; for example, asking for 100 bytes and getting 40
  // keeps 40.
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

bool KvfsObjectTest::ReadFile(const std::string &path, std::vector<uint8_t> *content) {
  INT32 fd = Open(path);
  if (fd < 0) return false;
  // The size comes from seeking to the end. The read then asks for 16 extra bytes, so a file
  // holding more than it reports gives n != size; for a 100-byte file, up to 116 bytes are
  // requested.
  INT32 size = Seek(fd, 0, FS_SEEK_END);
  Seek(fd, 0, FS_SEEK_SET);
  INT32 n = 0;
  *content = Read(fd, uint32_t(size > 0 ? size : 0) + 16, &n);
  INT32 closed = Close(fd);
  // The close must also succeed for the read to count.
  return n == size && closed == 0;
}

bool KvfsObjectTest::WriteFile(const std::string &path, const std::vector<uint8_t> &content) {
  INT32 fd = Create(path);
  if (fd < 0) return false;
  INT32 n = Write(fd, content);
  // Close runs whether or not the write was short.
  return Close(fd) == 0 && n == INT32(content.size());
}

std::vector<std::string> KvfsObjectTest::List(const std::string &path) {
  std::vector<std::string> names;
  INT32 fd = Open(path, FS_O_RDWR, FS_MODE_DIR);
  if (fd < 0) return names;
  CHAR8 name[100];
  FileInfoRecord info;
  // The first ReadDir call passes 0 and later calls pass 1; the listing stops at the first nonzero
  // result.
  for (INT32 r = kvfs->ReadDir(kvfs, fd, name, 0, &info); r == 0; r = kvfs->ReadDir(kvfs, fd, name, 1, &info)) {
    names.push_back(name);
  }
  Close(fd);
  return names;
}

}  // namespace kvfstest
