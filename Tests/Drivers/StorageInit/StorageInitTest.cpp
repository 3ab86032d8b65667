// StorageInit on the board's own NAND chip: after NandCtl and StorageInit
// both file system protocols are there, and the boot log lands on the real
// kvfs card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/NandCtlTestSupport.h"
#include <Library/BootupCCLib.h>
#include "records/BootLog.h"
#include "KvfsDriverProtocol.h"
#include "KvfsMount.h"
#include "KvfsObject.h"
#include "StorageInit.h"
#include "Support/BoardFixture.h"

#include <Protocol/TffsDriver.h>

namespace {

// The file BiosLog appends to on the kvfs card when gBiosLogMode is 2.
const char kLogPath[] = "cfcard:/bioslog.log";

// NandCtl is loaded in SetUp, so the page device is already published when a test calls
// LoadStorageInit.
class StorageInitTest : public simtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(simtest::LoadNandCtl(*board), EFI_SUCCESS);
  }
  void TearDown() override {
    // The card is stopped and the log mode restored, because the tests start the card and change
    // gBiosLogMode.
    KvfsStopCfcard();
    gBiosLogMode = savedMode_;
    BoardTest::TearDown();
  }

  EFI_STATUS LoadStorageInit() {
    // StorageInit gets its own image handle from the core, as a loaded driver would.
    EFI_HANDLE handle = board->core.CreateImageHandle("StorageInit");
    return StorageInitEntryPoint(handle, board->core.SystemTable());
  }
  template <typename T>
  T *Locate(EFI_GUID *guid) {
    T *found = nullptr;
    // Any LocateProtocol error gives nullptr, so callers test for null instead of a status.
    return EFI_ERROR(gBS->LocateProtocol(guid, nullptr, (VOID **)&found)) ? nullptr : found;
  }
  KVFS_DRIVER_PROTOCOL *Kvfs() { return Locate<KVFS_DRIVER_PROTOCOL>(&gKvfsDriverProtocolGuid); }

  // The whole file through the protocol, as any other reader sees it.
  std::string ReadBack(const char *path) {
    KVFS_DRIVER_PROTOCOL *kvfs = Kvfs();
    INT32 fd = kvfs->Open(kvfs, path, FS_O_RDONLY, 0);
    // "<missing>" keeps a file that can't be opened apart from an empty one.
    if (fd < 0) return "<missing>";
    std::string content;
    std::vector<char> chunk(64 * 1024);
    // Reads 64 KiB at a time. A result of zero or below ends the loop, so a read error looks like
    // end of file.
    for (;;) {
      INT32 n = kvfs->Read(kvfs, fd, chunk.data(), UINT32(chunk.size()));
      if (n <= 0) break;
      content.append(chunk.data(), size_t(n));
    }
    // EXPECT, not ASSERT, because this helper returns a value.
    EXPECT_EQ(kvfs->Close(kvfs, fd), 0);
    return content;
  }
  void WriteFile(const char *path, size_t size) {
    KVFS_DRIVER_PROTOCOL *kvfs = Kvfs();
    INT32 fd = kvfs->Create(kvfs, path, FS_O_RDWR, 0);
    ASSERT_GE(fd, 0);
    std::vector<char> data(size, 'x');
    // The whole size goes in one Write call, and the full byte count must come back.
    ASSERT_EQ(kvfs->Write(kvfs, fd, data.data(), UINT32(size)), INT32(size));
    ASSERT_EQ(kvfs->Close(kvfs, fd), 0);
  }

  // Set when the fixture object is built, which is before SetUp, so it holds the mode from before
  // the test.
  UINT32 savedMode_ = gBiosLogMode;
};

TEST_F(StorageInitTest, InstallsBothProtocolsAndTheBootLogGrowsOnTheCard) {
  ASSERT_EQ(LoadStorageInit(), EFI_SUCCESS);
  ASSERT_NE(Locate<TFFS_DRIVER_PROTOCOL>(&gTffsDriverProtocolGuid), nullptr);
  ASSERT_NE(Kvfs(), nullptr);

  // Mode 2 is the one that writes entries to the card. Modes 0 and 1 leave it alone, as tested
  // below.
  gBiosLogMode = 2;
  BiosLog(LOG_SOURCE_BIOS_FUNC, 10, "first %a\n", "entry", 0);
  BiosLog(LOG_SOURCE_BIOS_FUNC, 11, "second %d\n", 2, 0);
  std::string log = ReadBack(kLogPath);
  EXPECT_NE(log.find("LINE:10:first entry\n"), std::string::npos) << log;
  // The first entry must come before the second in the file.
  EXPECT_LT(log.find("LINE:10:"), log.find("LINE:11:second 2\n")) << log;

  // The card survives a restart with the entries on it.
  ASSERT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
  // kvfs_ForgetObjects and kvfs_ForgetDevices run between the stop and the start, so the
  // comparison checks what the restarted card gives back.
  kvfs_ForgetObjects();
  kvfs_ForgetDevices();
  ASSERT_EQ(KvfsStartCfcard(), EFI_SUCCESS);
  EXPECT_EQ(ReadBack(kLogPath), log);
}

TEST_F(StorageInitTest, BootLogRestartsOnlyPast4MiB) {
  ASSERT_EQ(LoadStorageInit(), EFI_SUCCESS);
  gBiosLogMode = 2;
  struct Case {
    size_t size;
    bool restarted;
  } const cases[] = {{0x400000, false}, {0x400001, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    WriteFile(kLogPath, c.size);
    BiosLog(LOG_SOURCE_BIOS_FUNC, 77, "after the big write\n", 0, 0);
    std::string log = ReadBack(kLogPath);
    size_t entryAt = log.find("LINE:77:after the big write\n");
    ASSERT_NE(entryAt, std::string::npos);
    if (c.restarted) {
      // A restarted file ends with the entry: "LINE:77:" is 8 bytes and "after the big write\n" is
      // 20, which makes 28.
      EXPECT_EQ(log.size(), entryAt + 28);
      EXPECT_LT(entryAt, 32u);  // only the timestamp before it
      EXPECT_EQ(log.find('x'), std::string::npos);
    } else {
      EXPECT_EQ(log.substr(0, c.size), std::string(c.size, 'x'));
      EXPECT_GT(log.size(), c.size);
    }
    // Deleted so the next case begins without the log file.
    EXPECT_EQ(Kvfs()->Delete(Kvfs(), kLogPath), 0);
  }
  // The message must appear at least once over both cases.
  EXPECT_NE(Console().find("The File size is 4M! \n"), std::string::npos);
}

TEST_F(StorageInitTest, ALongMessageIsCutToOneFullEntryOnTheCard) {
  ASSERT_EQ(LoadStorageInit(), EFI_SUCCESS);
  gBiosLogMode = 2;
  // 1100 bytes of text do not fit in one entry.
  std::string message(1100, 'm');
  BiosLog(LOG_SOURCE_BIOS_FUNC, 5, "%a", message.c_str(), 0);
  std::string log = ReadBack(kLogPath);
  EXPECT_EQ(log.size(), 1023u);
  size_t text = log.find("LINE:5:");
  ASSERT_NE(text, std::string::npos);
  // "LINE:5:" is 7 bytes. The entry keeps 'm' up to the 1023rd byte: a 20-byte prefix, for
  // example, would leave 1023 - 20 - 7 = 996 of them.
  EXPECT_EQ(log.substr(text + 7), std::string(1023 - text - 7, 'm'));
  gBiosLogMode = 2;
}

TEST_F(StorageInitTest, ModesZeroAndOneLeaveTheCardAlone) {
  ASSERT_EQ(LoadStorageInit(), EFI_SUCCESS);
  // In both modes the file must not exist afterwards. Only mode 0 is also checked for adding
  // nothing to the console.
  for (UINT32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    size_t consoleBefore = Console().size();
    gBiosLogMode = mode;
    BiosLog(LOG_SOURCE_BIOS_FUNC, 3, "quiet %a\n", "please", 0);
    gBiosLogMode = 2;
    if (mode == 0) {
      EXPECT_EQ(Console().substr(consoleBefore), "");
    }
    EXPECT_EQ(ReadBack(kLogPath), "<missing>");
  }
}

TEST_F(StorageInitTest, ABoardWithoutNandKeepsTheTffsSide) {
  // NandCtl failed or is missing: the card cannot be mounted, ofs1:/mfs:
  // still serve and the driver stays loaded.
  VOID *pageDevice = nullptr;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  // The first handle with the page-device protocol is the one the SetUp load of NandCtl installed.
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gNandPageDeviceProtocolGuid, nullptr, &count, &handles), EFI_SUCCESS);
  // UninstallProtocolInterface needs the exact interface pointer, so it is fetched from that
  // handle first.
  ASSERT_EQ(gBS->HandleProtocol(handles[0], &gNandPageDeviceProtocolGuid, &pageDevice), EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(handles[0], &gNandPageDeviceProtocolGuid, pageDevice), EFI_SUCCESS);
  // The handle buffer is pool memory that the caller frees.
  gBS->FreePool(handles);

  // StorageInit still succeeds: the TFFS protocol is installed, kvfs is not, and the failure is
  // printed.
  EXPECT_EQ(LoadStorageInit(), EFI_SUCCESS);
  EXPECT_NE(Locate<TFFS_DRIVER_PROTOCOL>(&gTffsDriverProtocolGuid), nullptr);
  EXPECT_EQ(Kvfs(), nullptr);
  EXPECT_NE(Console().find("[StorageInit]:cfcard: is not available, Status="), std::string::npos) << Console();
}

}  // namespace

// A board with its own directory, powered on and off: the card and the
// board's time both carry over, so a file written in a later run is newer.
class StorageInitPowerCycleTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "powercycle-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer. directory_ then holds the created
    // path, which both runs of a test share.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    // UefiLibConstructor pointed these globals at a board that was local to RunWriting and no
    // longer exists.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
    std::filesystem::remove_all(directory_);
  }

  // One run: power on with NandCtl and StorageInit, write Path and a boot
  // log entry, run on for RunOnSeconds, power off. The file's time stamp.
  uint32_t RunWriting(const char *path, uint32_t runOnSeconds) {
    // Each call builds a new Board on the same directory, and it is destroyed on return. This is
    // the power-on and power-off of one run.
    sim::Board board(directory_, sim::BoardSettings());
    UefiLibConstructor(nullptr, board.core.SystemTable());
    EXPECT_EQ(simtest::LoadNandCtl(board), EFI_SUCCESS);
    EFI_HANDLE handle = board.core.CreateImageHandle("StorageInit");
    EXPECT_EQ(StorageInitEntryPoint(handle, board.core.SystemTable()), EFI_SUCCESS);
    KVFS_DRIVER_PROTOCOL *kvfs = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs), EFI_SUCCESS);
    INT32 fd = kvfs->Create(kvfs, path, FS_O_RDWR, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(kvfs->Write(kvfs, fd, "package", 7), 7);
    StatRecord stat = {};
    FileInfoRecord info = {};
    EXPECT_EQ(kvfs->Close(kvfs, fd), 0);
    fd = kvfs->Open(kvfs, path, FS_O_RDONLY, 0);
    // The time stamp is read with Fstat after the file is closed and reopened.
    EXPECT_EQ(kvfs->Fstat(kvfs, fd, &info, &stat), 0);
    EXPECT_EQ(kvfs->Close(kvfs, fd), 0);
    // Seconds to nanoseconds: 5 becomes 5,000,000,000, added after the write and before the card
    // stops.
    board.clock.Advance(uint64_t(runOnSeconds) * 1000000000u);
    EXPECT_EQ(KvfsStopCfcard(), EFI_SUCCESS);
    return stat.ulModifyTime;
  }

  std::string directory_;
};

TEST_F(StorageInitPowerCycleTest, FilesWrittenInLaterRunsAreNewer) {
  uint32_t first = RunWriting("cfcard:/v1.cc", 5);
  uint32_t second = RunWriting("cfcard:/v2.cc", 0);
  EXPECT_GT(first, 1767225600u);  // the host's time on a board that never ran, not a fixed date
  // The second run writes at least the first run's 5 extra seconds later. Less than 600 seconds
  // must pass between the two time stamps.
  EXPECT_GE(second, first + 5);
  EXPECT_LT(second, first + 600);
}
