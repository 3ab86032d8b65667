// The software list upgrade end to end: a board with old software on its
// card and ofs1 fetches a list from the fixture's pure-ftpd and installs
// it; then the board resets a minute later and boots the new package.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Devices/StatusLeds.h"
#include "UpgradeTestSupport.h"

#include <Library/BootupCCLib.h>
#include <Library/NetLib.h>
#include <Records/BootFlashMap.h>
#include <Records/ResultWords.h>

namespace upgradetest {
namespace {

using boottest::PackageRecipe;

constexpr uint64_t kNs = 1000000000ull;
constexpr uint32_t kStatusMask = 0x00FFFFFFu;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Field(const CHAR8 *field) { return std::string(field, strnlen(field, BOOT_PATH_SIZE)); }

// The result word keeps stage, entry and status apart: a status is cut to
// its low 24 bits and the entry to 15, so neither reaches the stage.
TEST(UpgradeErrorCodeTest, StatusAndIndexNeverReachTheStage) {
  struct {
    uint32_t stage, index, status, code;
  } const cases[] = {
      {0x1, 2, 0, 0x12000000u},
      {0x1, 0, uint32_t(EFI_LOAD_ERROR), 0x10000001u},
      {0x4, 0, 0xFFFFFFFFu, 0x40FFFFFFu},
      {0x6, 19, 0, 0x6F000000u},
      {0xF, 0, uint32_t(EFI_TIMEOUT), 0xF0000012u},
  };
  for (const auto &c : cases) EXPECT_EQ(UpgradeErrorCode(c.stage, c.index, c.status), c.code) << std::hex << c.code;
}

class UpgradeSoftTest : public UpgradeTest {
 protected:
  // What every scenario starts from: old software on the card and ofs1, a
  // version back armed and failed packages in the search array, and a
  // pattern in both marker blocks.
  void OldSoftware() {
    Put("cfcard:/old1.cc", Bytes(3000, 0x11));
    Put("cfcard:/pkgs/old2.cc", Bytes(2000, 0x22));
    Put("cfcard:/old.pat", Bytes(100, 0x33));
    Put("cfcard:/old.cfg", Bytes(100, 0x44));
    Put("cfcard:/saved/OLD.ZIP", Bytes(100, 0x55));
    Put("cfcard:/keep.txt", Bytes(10, 0x66));
    Put("ofs1:/a.cc", Bytes(1000, 0x77));
    Put("ofs1:/b.cc", Bytes(1000, 0x78));
    Put("ofs1:/x.cfg", Bytes(10, 0x79));
    FlashRec record = RecordNaming("cfcard:/old1.cc", "cfcard:/pkgs/old2.cc", 1, 1);
    std::strcpy(record.stWorkingBootFile.szCfgFile, "cfcard:/old.cfg");
    std::strcpy(record.stWorkingBootFile.szPatchFile, "cfcard:/old.pat");
    StoreRecord(record);
    for (uint32_t slot = 0; slot < 3; ++slot) {
      std::string path = "cfcard:/failed" + std::to_string(slot) + ".cc";
      uint8_t *bytes = board->memory.Map(boottest::kSharedBase + 0xC00u + 64 * slot, 64);
      std::memcpy(bytes, path.c_str(), path.size() + 1);
    }
    for (uint32_t block : {uint32_t(FLASH_UPGRADE_MARKER_OFFSET), uint32_t(FLASH_UPGRADE_MARKER_BACKUP_OFFSET)}) {
      for (uint32_t i = 0; i < UPGRADE_DONE_BLOCK_SIZE; i += 4) board->bootFlash->Write32(block + i, block ^ i);
    }
  }

  bool MarkerBlockIntact(uint32_t block, bool marked) const {
    if ((FlashWord(block) == UPGRADE_DONE_MARKER) != marked) return false;
    for (uint32_t i = 4; i < UPGRADE_DONE_BLOCK_SIZE; i += 4) {
      if (FlashWord(block + i) != (block ^ i)) return false;
    }
    return true;
  }

  // The reset armed by the upgrade: it comes 60 board seconds after the
  // upgrade returned, and only then.
  void ExpectResetAfterAMinute(uint64_t upgradeEndNs) {
    sim::RunEnd early = Idle(59);
    EXPECT_EQ(early.outcome, sim::RunOutcome::Returned);
    sim::RunEnd end = Idle(2);
    ASSERT_EQ(end.outcome, sim::RunOutcome::Reset) << sim::RunOutcomeName(end.outcome);
    EXPECT_EQ(end.resetType, 3u);
    EXPECT_NEAR(double(end.timeNs - upgradeEndNs) / kNs, 60.0, 0.5);
  }

  // The old software the scenarios of a failed upgrade leave alone.
  void ExpectOldPatchAndPackages() {
    EXPECT_TRUE(Exists("cfcard:/old.pat"));
    EXPECT_EQ(FlashWord(FLASH_UPGRADE_MARKER_OFFSET), (FLASH_UPGRADE_MARKER_OFFSET ^ 0u));
    EXPECT_TRUE(MarkerBlockIntact(FLASH_UPGRADE_MARKER_OFFSET, false));
    EXPECT_TRUE(MarkerBlockIntact(FLASH_UPGRADE_MARKER_BACKUP_OFFSET, false));
    EXPECT_EQ(Ram(UPGRADE_MARKER_WORD), UPGRADE_MARKER_FAILED);
    // Board 1452 shows a failed upgrade with both LEDs at state 0.
    EXPECT_EQ(board->statusLeds->State(1), 0u);
    EXPECT_EQ(board->statusLeds->State(2), 0u);
  }
};

TEST_F(UpgradeSoftTest, InstallsTheListedSoftwareAndBootsItAfterTheReset) {
  PackageRecipe recipe;
  recipe.seed = 7;
  // A package of several MiB; a third of that where the test runs emulated
  // (the 32-bit build under qemu-arm).
  recipe.osSize = sizeof(void *) == 4 ? 1u << 20 : 3u << 20;
  recipe.random = true;  // incompressible: the package is as large as its image
  Bytes package = boottest::BuildPackage(recipe);
  std::string bcf = "system-software:    cfcard:/new.cc\n\rsaved-configuration:    cfcard:/new.cfg\n\r"
                    "paf:    \n\rpatch:    cfcard:/new.pat\n\r";
  Serve("new.cc", package);
  Serve("bcf.txt", bcf);
  Serve("new.cfg", std::string("config 2\n"));
  Serve("new.pat", Bytes(4096, 0x5A));
  // Carriage returns, blanks and tabs anywhere; the server has no
  // extbios.qbx (never fetched); the last line feed ends the list.
  Serve("softlist.txt", std::string(" new.cc\r\n\tbcf.txt \r\nnew .cfg\r\n\r\nnew.pat\r\nextbios.qbx\r\n"));
  OldSoftware();

  uint32_t result = 0xFFFFFFFFu;
  uint64_t startNs = board->clock.NowNs();
  auto wallStart = std::chrono::steady_clock::now();
  sim::RunEnd end = DownloadSoftwareList(&result);
  std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
  RecordProperty("upgrade_board_seconds", std::to_string(double(end.timeNs - startNs) / kNs));
  RecordProperty("upgrade_wall_seconds", std::to_string(wall.count()));
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned) << ConsoleSinceMark();
  EXPECT_EQ(result, 0u) << Console();
  EXPECT_TRUE(Has(Console(), "file number is 5\n"));
  EXPECT_TRUE(Has(Console(), "UpgradeSoft.......................................done\n"));

  // The listed files, byte for byte; the old packages, patch and saved
  // configurations are gone, other files stay.
  EXPECT_EQ(BoardFile("cfcard:/new.cc"), package);
  EXPECT_EQ(BoardFile("cfcard:/bcf.txt"), Bytes(bcf.begin(), bcf.end()));
  EXPECT_EQ(BoardFile("cfcard:/new.cfg"), Bytes({'c', 'o', 'n', 'f', 'i', 'g', ' ', '2', '\n'}));
  EXPECT_EQ(BoardFile("cfcard:/new.pat"), Bytes(4096, 0x5A));
  for (const char *gone : {"cfcard:/old1.cc", "cfcard:/pkgs/old2.cc", "cfcard:/old.pat", "cfcard:/old.cfg",
                           "cfcard:/saved/OLD.ZIP", "ofs1:/x.cfg", "cfcard:/extbios.qbx"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_TRUE(Exists("cfcard:/keep.txt"));
  EXPECT_EQ(Ofs1Names(), std::vector<std::string>({"new.cc"}));
  EXPECT_EQ(BoardFile("ofs1:/new.cc"), package);

  // The record: the new package to start, no version back armed, the
  // working set's other files as they were.
  for (uint32_t copy : {uint32_t(FLASHDESC_ADDR), uint32_t(FLASHDESC_BACK_ADDR)}) {
    EXPECT_TRUE(RecordValid(copy)) << std::hex << copy;
    FlashRec record = Record(copy);
    EXPECT_EQ(record.ulStartupFailVersionBackSignal, 0u);
    EXPECT_EQ(Field(record.stWorkingBootFile.szStartupFile), "cfcard:/new.cc");
    EXPECT_EQ(Field(record.stWorkingBootFile.szCfgFile), "cfcard:/old.cfg");
    EXPECT_EQ(Field(record.stWorkingBootFile.szPatchFile), "cfcard:/old.pat");
  }
  for (unsigned slot = 0; slot < 3; ++slot) EXPECT_EQ(Memory(boottest::kSharedBase + 0xC00u + 64 * slot, 64), Bytes(64, 0));

  EXPECT_EQ(Ram(UPGRADE_MARKER_WORD), UPGRADE_MARKER_SUCCEEDED);
  EXPECT_TRUE(MarkerBlockIntact(FLASH_UPGRADE_MARKER_OFFSET, true));
  EXPECT_TRUE(MarkerBlockIntact(FLASH_UPGRADE_MARKER_BACKUP_OFFSET, true));
  EXPECT_EQ(board->statusLeds->State(1), 1u);
  EXPECT_EQ(board->statusLeds->State(2), 1u);

  ExpectResetAfterAMinute(end.timeNs);
  WarmRestart();
  sim::RunEnd boot = Boot();
  EXPECT_TRUE(boottest::StartedImage(boot, *board, recipe)) << ConsoleSinceMark();
  EXPECT_STREQ(gSelectedPackage, "cfcard:/new.cc");
}

TEST_F(UpgradeSoftTest, AMissingFileStopsTheUpgradeAtItsEntry) {
  Serve("new.cfg", std::string("config 2\n"));
  Serve("new.pat", Bytes(16, 0x5A));
  Serve("softlist.txt", std::string("new.cfg\nmissing.bin\nnew.pat\n"));
  OldSoftware();
  uint32_t result = 0;
  sim::RunEnd end = DownloadSoftwareList(&result);
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned);
  // Stage 1 (download), entry 1, the download's own status.
  EXPECT_EQ(result, 0x11000000u | (uint32_t(EFI_LOAD_ERROR) & kStatusMask));
  EXPECT_TRUE(Has(Console(), "Download missing.bin fail\n"));
  EXPECT_TRUE(Has(Console(), "UpgradeSoft failed  dwErrorBack = 0x11000001 !\n"));
  EXPECT_TRUE(Exists("cfcard:/new.cfg"));   // the entry before it is installed
  EXPECT_FALSE(Exists("cfcard:/new.pat"));  // the entries after it are untouched
  ExpectOldPatchAndPackages();
  ExpectResetAfterAMinute(end.timeNs);
}

// Failures before any entry: each leaves the card as it was.
struct EarlyFailureCase {
  const char *name;
  bool dhcpOffers;
  bool serverUp;
  uint32_t result;
};

class UpgradeEarlyFailureTest : public UpgradeSoftTest, public testing::WithParamInterface<EarlyFailureCase> {
 protected:
  void ConfigureBoard() override { UseNetwork(GetParam().dhcpOffers, GetParam().serverUp); }
};

TEST_P(UpgradeEarlyFailureTest, FailsWithItsStageAndStillResets) {
  Serve("softlist.txt", std::string("new.pat\n"));
  OldSoftware();
  uint32_t result = 0;
  sim::RunEnd end = DownloadSoftwareList(&result);
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned);
  EXPECT_EQ(result, GetParam().result) << Console();
  EXPECT_TRUE(Exists("cfcard:/old.cfg"));  // nothing was cleared
  EXPECT_EQ(Ofs1Names(), std::vector<std::string>({"a.cc", "b.cc", "x.cfg"}));
  ExpectOldPatchAndPackages();
  ExpectResetAfterAMinute(end.timeNs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeEarlyFailureTest,
    testing::Values(
        // No address from DHCP: stage 0xF with the address step's status.
        EarlyFailureCase{"NoDhcpOffer", false, true, 0xF0000000u | (uint32_t(EFI_TIMEOUT) & kStatusMask)},
        // The list cannot be fetched: stage 1 with the download's status.
        EarlyFailureCase{"ServerDown", true, false, 0x10000000u | (uint32_t(EFI_LOAD_ERROR) & kStatusMask)}),
    [](const testing::TestParamInfo<EarlyFailureCase> &info) { return info.param.name; });

TEST_F(UpgradeSoftTest, APackageFailingEveryCheckIsFetchedThreeTimesAndFails) {
  PackageRecipe recipe;
  recipe.lengthOffByOne = true;
  Serve("bad.cc", boottest::BuildPackage(recipe));
  Serve("new.pat", Bytes(16, 0x5A));
  Serve("softlist.txt", std::string("bad.cc\nnew.pat\n"));
  OldSoftware();
  uint32_t result = 0;
  sim::RunEnd end = DownloadSoftwareList(&result);
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned);
  // Stage 4, entry 0, the check's -1 within the status bits.
  EXPECT_EQ(result, 0x40FFFFFFu);
  EXPECT_EQ(Count(Console(), "\nBSP_FileCheck cfcard:/bad.cc failed!\n"), 3u);
  EXPECT_EQ(Count(Console(), "Download file bad.cc success!\n"), 3u);
  EXPECT_TRUE(Has(Console(), "Upgrade cfcard:/bad.cc to cfcard failed!\n"));
  // The package stays on the card, unbacked; ofs1 keeps its packages.
  EXPECT_TRUE(Exists("cfcard:/bad.cc"));
  EXPECT_FALSE(Exists("cfcard:/old1.cc"));
  EXPECT_EQ(Ofs1Names(), std::vector<std::string>({"a.cc", "b.cc"}));
  ExpectOldPatchAndPackages();
  ExpectResetAfterAMinute(end.timeNs);
}

// Pool exhausted just when the list is to be read: the upgrade fails
// (stage 1, out of resources) instead of ending as a success with nothing
// installed.
TEST_F(UpgradeSoftTest, AnAllocationFailureFailsTheUpgrade) {
  Serve("new.pat", Bytes(16, 0x5A));
  Serve("softlist.txt", std::string("new.pat\n"));
  OldSoftware();
  std::string line;
  board->consoleUart->SetEcho([this, &line](char c) {
    line += c;
    if (c != '\n') return;
    if (line == "Load list OK\n") board->core.FailAllAllocations(true);
    if (line == "malloc ERROR\n") board->core.FailAllAllocations(false);
    line.clear();
  });
  uint32_t result = 0;
  sim::RunEnd end = DownloadSoftwareList(&result);
  board->consoleUart->SetEcho(nullptr);
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned);
  EXPECT_EQ(result, 0x10000000u | (uint32_t(EFI_OUT_OF_RESOURCES) & kStatusMask)) << Console();
  EXPECT_FALSE(Exists("cfcard:/new.pat"));
  ExpectOldPatchAndPackages();
  ExpectResetAfterAMinute(end.timeNs);
}

// The list's own limits: empty entries are no entries, a name too long
// for its slot refuses the list before anything is changed, and entries
// past the twentieth are dropped with a message.
TEST_F(UpgradeSoftTest, ListLimitsAreKept) {
  struct Case {
    std::string list;
    uint32_t result;
    const char *message;
  } const cases[] = {
      {"\n\n  \r\n", 0, "file number is 0\n"},
      {"new.pat\n" + std::string(150, 'a') + ".bin\n",
       0x11000000u | (uint32_t(EFI_BAD_BUFFER_SIZE) & kStatusMask), "The name of entry 1 is longer than 149 characters\n"},
      {[] {
         std::string list;
         for (int i = 0; i < 21; ++i) list += "n" + std::to_string(i) + ".txt\n";
         return list;
       }(),
       0, "The list names more than 20 files: only the first 20 are installed\n"},
  };
  for (int i = 0; i < 21; ++i) Serve("n" + std::to_string(i) + ".txt", std::string("x"));
  Serve("new.pat", Bytes(16, 0x5A));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list.substr(0, 40));
    Serve("softlist.txt", c.list);
    MarkConsole();
    uint32_t result = 0xFFFFFFFFu;
    ASSERT_EQ(DownloadSoftwareList(&result).outcome, sim::RunOutcome::Returned);
    EXPECT_EQ(result, c.result) << ConsoleSinceMark();
    EXPECT_TRUE(Has(ConsoleSinceMark(), c.message)) << ConsoleSinceMark();
  }
  EXPECT_FALSE(Exists("cfcard:/new.pat"));  // the refused list installed nothing
  EXPECT_TRUE(Exists("cfcard:/n19.txt"));
  EXPECT_FALSE(Exists("cfcard:/n20.txt"));
}

}  // namespace
}  // namespace upgradetest
