// The factory test download against the fixture's pure-ftpd as the test
// host: the flash ExtBios brought in line with the host's (backed up
// first), the model's files fetched to "mfs:", the test logic loaded and
// the test package booted; a damaged flash ExtBios repaired from the
// backup file, also after a power cut in the middle of that repair.
#include <gtest/gtest.h>

#include <string>

#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Devices/Fpga/Fpga.h"
#include "TestMembers.h"
#include "UpgradeTestSupport.h"

#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Library/NetLib.h>
#include <Records/BootFlashMap.h>

namespace upgradetest {
namespace {

using boottest::PackageRecipe;

constexpr uint32_t kImageSize = 0x100000u;
constexpr uint32_t kFlagValid = 0x5A5A5A5Au;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class TestDownloadTest : public UpgradeTest {
 protected:
  void ConfigureBoard() override {
    // An address of its own, so that the download runs without the
    // address step the boot protocol does first.
    settings.net.stored[0].kind = sim::StoredNicConfig::Kind::Static;
    sim::ParseIpv4("192.168.1.6", &settings.net.stored[0].address);
    sim::ParseIpv4("255.255.255.0", &settings.net.stored[0].mask);
    sim::ParseIpv4("192.168.1.1", &settings.net.stored[0].gateway);
  }
  void SetUp() override {
    UpgradeTest::SetUp();
    if (!board) return;
    hostImage = boottest::BiosImageFor("T2", true);
    ccpack::LogicImageOptions options;
    options.size = board->fpga->BitstreamLength();
    std::string error;
    ASSERT_TRUE(ccpack::MakeLogicMember(options, &logic, &error)) << error;
    Serve("KR236C478C/extbios.qbx", hostImage);
    Serve("KR236C478C/and2mcba.bin", logic);
    ASSERT_EQ(SetTestParameters(kTestHost, "D:\\KR\\", "extbios.qbx"), EFI_SUCCESS);
  }

  void SetFlashExtBios(const Bytes &image, uint32_t flag) {
    board->bootFlash->WriteRaw(FLASH_EXT_BIOS_OFFSET, image.data(), uint32_t(image.size()));
    board->bootFlash->Write32(FLASH_BOOT_ROM_FLAG_OFFSET, flag);
  }
  Bytes FlashExtBios() const {
    Bytes image(kImageSize);
    board->bootFlash->Read(FLASH_EXT_BIOS_OFFSET, image.data(), kImageSize);
    return image;
  }
  sim::RunEnd Maintain(uint32_t *result) {
    return Run([result] { *result = MaintainExtBios(); });
  }
  // A flash ExtBios whose write was cut off: part new, the flag at its
  // writing value; the backup file holds the host's image.
  void DamagedExtBiosWithBackup() {
    Bytes damaged = boottest::BiosImageFor("T1", true);
    std::fill(damaged.begin() + 0x40000, damaged.end(), 0x00);
    SetFlashExtBios(damaged, 0);
    Put("cfcard:/qbx/extbios.qbx", hostImage);
    Serve("KR236C478C/list.txt", std::string("extbios.qbx\r\nand2mcba.bin\r\n"));
  }

  Bytes hostImage;
  Bytes logic;
};

class TestModeTest : public TestDownloadTest {
 protected:
  void ConfigureBoard() override { sim::OamPlugSetting::Parse("echo", &settings.oamPlug); }
};

TEST_F(TestModeTest, LoopbackPlugRunsTheTestDownloadUntilItSucceedsThenBootsTheTestPackage) {
  PackageRecipe recipe;
  recipe.seed = 3;
  Serve("KR236C478C/mcbzb.cc", boottest::BuildPackage(recipe));
  // Blank lines, tabs and carriage returns are no part of the names.
  Serve("KR236C478C/list.txt", std::string("extbios.qbx\r\n\r\n and2mcba.bin\t\r\nmcbzb.cc"));
  Bytes oldImage = boottest::BiosImageFor("T1", true);
  SetFlashExtBios(oldImage, kFlagValid);
  Put(EXT_BIOS_BACKUP_PATH, Bytes(10, 0x42));  // an earlier backup: replaced

  // First power-on: the host's ExtBios differs, so the flash one is backed
  // up and rewritten, and the board resets.
  sim::RunEnd first = Boot();
  ASSERT_EQ(first.outcome, sim::RunOutcome::Reset) << Console();
  EXPECT_TRUE(Has(Console(), "IpForSave.v4.Addr:c0.a8.1.6\n"));
  EXPECT_TRUE(Has(Console(), "The extbios checksum change!!\n\r"));
  EXPECT_TRUE(Has(Console(), "dwCopyPlyExtBios OK!!\n\r"));
  EXPECT_EQ(FlashExtBios(), hostImage);
  EXPECT_EQ(FlashWord(FLASH_BOOT_ROM_FLAG_OFFSET), kFlagValid);
  EXPECT_EQ(BoardFile(EXT_BIOS_BACKUP_PATH), oldImage) << Console();

  // The next run finds them equal, fetches the listed files, loads the
  // test logic and boots the test package from "mfs:".
  WarmRestart();
  sim::RunEnd second = Boot();
  EXPECT_TRUE(boottest::StartedImage(second, *board, recipe)) << ConsoleSinceMark();
  EXPECT_FALSE(Has(Console(), "dwCopyPlyExtBios"));
  EXPECT_FALSE(Has(Console(), "start copy extbios file"));  // the backup keeps the image before the rewrite
  EXPECT_TRUE(Has(Console(), "file number is 3\n"));
  EXPECT_EQ(BoardFile("mfs:/and2mcba.bin"), logic);
  EXPECT_TRUE(board->fpga->Configured());
  EXPECT_STREQ(gSelectedPackage, "mfs:/mcbzb.cc");
}

TEST_F(TestDownloadTest, DamagedFlashExtBiosIsRestoredFromTheBackupFile) {
  DamagedExtBiosWithBackup();
  uint32_t result = 0xFFFFFFFFu;
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::Returned) << Console();
  EXPECT_EQ(result, 0u) << Console();
  EXPECT_TRUE(Has(Console(), "\nRestore extbios...Please wait\n"));
  EXPECT_TRUE(Has(Console(), "Restored extbios from cc failed ret 0x1"));
  EXPECT_TRUE(Has(Console(), "Restored extbios from OFS1 success\n\r"));
  EXPECT_EQ(FlashExtBios(), hostImage);
  EXPECT_EQ(FlashWord(FLASH_BOOT_ROM_FLAG_OFFSET), kFlagValid);
  EXPECT_FALSE(Exists(EXT_BIOS_BACKUP_PATH));
  EXPECT_TRUE(board->fpga->Configured());
}

TEST_F(TestDownloadTest, PowerCutDuringTheRestoreLeavesTheFlagAndTheNextRunRepairs) {
  DamagedExtBiosWithBackup();
  // The second block of the image loses power while it is erased.
  board->bootFlash->CutPowerDuringErase(2);
  uint32_t result = 0;
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::PowerCut);
  EXPECT_EQ(FlashWord(FLASH_BOOT_ROM_FLAG_OFFSET), 0u) << Console();
  EXPECT_NE(FlashExtBios(), hostImage);

  PowerCycle();
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::Returned) << Console();
  EXPECT_EQ(result, 0u) << Console();
  EXPECT_EQ(FlashExtBios(), hostImage);
  EXPECT_EQ(FlashWord(FLASH_BOOT_ROM_FLAG_OFFSET), kFlagValid);
}

// Without a backup file, the package on ofs1 (the card has none) gives
// the ExtBios back.
TEST_F(TestDownloadTest, DamagedFlashExtBiosIsRestoredFromTheOfs1Package) {
  DamagedExtBiosWithBackup();
  Run([] { FileDelete(EXT_BIOS_BACKUP_PATH); });
  PackageRecipe recipe;
  recipe.bios = true;
  recipe.biosVersion = "T2";
  Put("ofs1:/pkg.cc", boottest::BuildPackage(recipe));
  uint32_t result = 0xFFFFFFFFu;
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::Returned) << Console();
  EXPECT_EQ(result, 0u) << Console();
  EXPECT_TRUE(Has(Console(), "failed to find cc in cfcard!\n"));
  EXPECT_TRUE(Has(Console(), "Restored extbios from CC success\n\r"));
  EXPECT_EQ(FlashExtBios(), hostImage);
  EXPECT_EQ(FlashWord(FLASH_BOOT_ROM_FLAG_OFFSET), kFlagValid);
}

// Pool exhausted for the downloaded image: a failure the caller retries,
// not "done".
TEST_F(TestDownloadTest, AnAllocationFailureIsNotDone) {
  SetFlashExtBios(hostImage, kFlagValid);
  Serve("KR236C478C/list.txt", std::string("and2mcba.bin\n"));
  std::string line;
  board->consoleUart->SetEcho([this, &line](char c) {
    line += c;
    if (c != '\n') return;
    if (line == "LoadExtBios OK\n") board->core.FailAllAllocations(true);
    if (line == "malloc ERROR\n") board->core.FailAllAllocations(false);
    line.clear();
  });
  uint32_t result = 0;
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::Returned);
  board->consoleUart->SetEcho(nullptr);
  EXPECT_EQ(result, 0x10000001u) << Console();
  EXPECT_FALSE(board->fpga->Configured());
}

// A backup file that is not one whole image is never written to flash,
// and the flag keeps saying the flash image is incomplete.
TEST_F(TestDownloadTest, ACutShortBackupFileIsNotRestored) {
  DamagedExtBiosWithBackup();
  Put("cfcard:/qbx/extbios.qbx", Bytes(hostImage.begin(), hostImage.begin() + 0x8000));
  Serve("KR236C478C/extbios.qbx", std::string("not an image"));
  Bytes before = FlashExtBios();
  uint32_t result = 0;
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::Returned);
  EXPECT_EQ(result & 0xFFFFFF0Fu, 0x10000002u) << std::hex << result;  // the host's file is no image either
  EXPECT_TRUE(Has(Console(), "holds 0x8000 bytes, not one ExtBios image\n"));
  EXPECT_EQ(FlashExtBios(), before);
  EXPECT_EQ(FlashWord(FLASH_BOOT_ROM_FLAG_OFFSET), 0u);
  EXPECT_TRUE(Exists(EXT_BIOS_BACKUP_PATH));
}

// Failed steps are reported by their result, and the caller retries.
TEST_F(TestDownloadTest, AMissingListedFileFailsWithItsIndex) {
  SetFlashExtBios(hostImage, kFlagValid);
  Serve("KR236C478C/list.txt", std::string("and2mcba.bin\nextbios.qbx\nabsent.bin\n"));
  uint32_t result = 0;
  ASSERT_EQ(Maintain(&result).outcome, sim::RunOutcome::Returned);
  EXPECT_EQ(result, 0x62000000u);
  EXPECT_FALSE(board->fpga->Configured());
}

}  // namespace
}  // namespace upgradetest
