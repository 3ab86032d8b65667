// The boot flow end to end on the simulated board: each scenario stages
// packages (built with ccpack's code), files and the boot record, boots,
// and checks the outcome, the console lines that matter, the record copies,
// the search array with its error bytes and the hand-over.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "BootFlowTestSupport.h"
#include "Devices/BootFlash.h"
#include "Devices/CpuCore.h"
#include "Devices/StatusLeds.h"
#include "FileSystems/Ofs1Folder.h"
#include "Support/FlakyFlashAccess.h"

#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/KvfsLib.h>
#include "boot/BootFlow.h"
#include <Records/BootFlashMap.h>
#include <Records/SharedArea.h>

namespace boottest {
namespace {

// Shared-area word that the hidden-package scenario expects to be set after its package fails.
constexpr uint32_t kHiddenMarker = kSharedBase + 0xA00u;

std::string Str(const char *text) { return text; }

size_t Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  // Each search starts one character after the last match, so overlapping matches count:
  // Count("aaa", "aa") is 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

PackageRecipe Sound(uint32_t seed) {
  PackageRecipe recipe;
  recipe.seed = seed;
  return recipe;
}

// Starts from the sound recipe for seed and applies one change, usually a single defect flag.
PackageRecipe With(uint32_t seed, const std::function<void(PackageRecipe &)> &change) {
  PackageRecipe recipe = Sound(seed);
  change(recipe);
  return recipe;
}

// One scenario: stage the board, boot, check.
struct Scenario {
  const char *name;
  std::function<void(BootFlowTest &)> stage;
  std::function<sim::RunEnd(BootFlowTest &)> boot;
  std::function<void(BootFlowTest &, const sim::RunEnd &)> check;
};

sim::RunEnd BootOnce(BootFlowTest &t) { return t.Boot(); }

// Exact expected sequence of CPU hand-over actions, compared element by element with
// HandOverSteps. Any reorder, extra or missing step fails. It ends with the branch to kOsEntry.
const std::vector<std::string> mHandOver = {
    "write 0x30000044=0x00000000",
    "mask-interrupts 0xC0",
    "clean-invalidate-dcache",
    "invalidate-icache",
    "invalidate-tlb-bp",
    "clear-sctlr 0x4",
    "clear-sctlr 0x1000",
    "clear-sctlr 0x1",
    "invalidate-tlb-bp",
    "clean-invalidate-dcache",
    "invalidate-icache",
    "clear-sctlr 0x2000",
    "vector-base 0x00000000",
    "write 0x20000068=0xFFFFFFFF",
    "write 0x20000070=0x00008000",
    "write 0x2000006C=0x00000001",
    "write 0x2000C008=0x00000000",
    "write 0x2000CC00=0x00000000",
    "branch 0x80900000 arg 0x0",
};

const Scenario mScenarios[] = {
    {"BcfNamesThePackageWhichStartsWithItsSetFilledAndKvfsClosedBeforeTheJump",
     [](BootFlowTest &t) {
       // The package is stored before bcf.txt, which names it on its system-software line.
       t.Put("cfcard:/pkg/v1.cc", BuildPackage(Sound(1)));
       std::string bcf = "system-software: cfcard:/pkg/v1.cc\n";
       t.Put("cfcard:/bcf.txt", Bytes(bcf.begin(), bcf.end()));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       FlashRec record = t.Record();
       EXPECT_EQ(Str(record.stWorkingBootFile.szStartupFile), "cfcard:/pkg/v1.cc");
       EXPECT_EQ(Str(record.stWorkingBootFile.szPafFile), "cfcard:/pkg/v1.cc");
       // A successful boot leaves the version-back signal at 1 in the stored record.
       EXPECT_EQ(record.ulStartupFailVersionBackSignal, 1u);
       EXPECT_TRUE(t.RecordValid(FLASHDESC_BACK_ADDR));
       FlashRec backup = t.Record(FLASHDESC_BACK_ADDR);
       EXPECT_EQ(std::memcmp(&record, &backup, sizeof(record)), 0) << "both copies alike";
       EXPECT_EQ(g_ulKvfsSafeClose, 1u) << "kvfs closed for the hand-over";
       // If the close banner is missing, its position is npos and the order check below fails.
       size_t closed = t.Console().find("kvfs_SetSafeClose and kvfs_SnapShotEnable.........begin\n");
       size_t starting = t.Console().find("Starting OS Image.................................begin\n");
       EXPECT_LT(closed, starting);
       EXPECT_EQ(t.HandOverSteps(), mHandOver);
       EXPECT_EQ(t.board->cpu->ControlRegister() & 0x3005u, 0u) << "caches, MMU and high vectors off";
       EXPECT_EQ(std::string(gSelectedPackage), "cfcard:/pkg/v1.cc");
     }},
    {"FirstConfigurationStoresTheDefaultRecordAndTheCardSearchBootsThePackage",
     [](BootFlowTest &t) { t.Put("cfcard:/v1.cc", BuildPackage(Sound(1))); },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_TRUE(t.RecordValid(FLASHDESC_ADDR));
       EXPECT_TRUE(t.RecordValid(FLASHDESC_BACK_ADDR));
       FlashRec record = t.Record();
       EXPECT_EQ(record.ucFlag0, 0xFFu) << "the first configuration's default";
       EXPECT_EQ(Str(record.stWorkingBootFile.szStartupFile), "cfcard:/v1.cc");
       EXPECT_TRUE(t.ConsoleHas("\r\nFirst configuration...\r\n"));
     }},
    {"Ofs1SearchTakesTheNewestSoundPackageRefusingAWrongLengthWithError3",
     [](BootFlowTest &t) {
       // Sets the boot attempt number in the shared area; the error byte checked for this scenario
       // belongs to attempt 1.
       t.SetBootAttempt(1);
       // With Put's default 2-second advance, each file is stamped 2 s after the previous one.
       // c.cc is the newest .cc but has a bad length, d.ccx is newer still but is not a package
       // name, so B.CC is the newest sound package.
       t.Put("ofs1:/a.cc", BuildPackage(Sound(1)));
       t.Put("ofs1:/B.CC", BuildPackage(Sound(2)));  // upper case counts
       t.Put("ofs1:/c.cc", BuildPackage(With(3, [](PackageRecipe &s) { s.lengthOffByOne = true; })));
       t.Put("ofs1:/d.ccx", BuildPackage(Sound(4)));  // not a package name
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(2)));
       EXPECT_TRUE(t.ConsoleHas("c.cc file is checked fail!\r\n"));
       EXPECT_FALSE(t.ConsoleHas("d.ccx file is checked"));
       EXPECT_EQ(t.Slot(0).errors[2], 3u) << "the length error of attempt 1";
       EXPECT_EQ(Str(t.Record().stWorkingBootFile.szStartupFile), "ofs1:/B.CC");
     }},
    {"Ofs1PackagesOfEqualTimeGoToTheLastInDirectoryOrder",
     [](BootFlowTest &t) {
       // Moves the clock to the next whole second. From 3.4 s it advances 0.6 s to 4.0 s. Both
       // Puts then pass 0 seconds, so the two files share one stamped second and only directory
       // order can pick between them.
       t.board->clock.Advance(1000000000u - t.board->clock.NowNs() % 1000000000u);
       t.Put("ofs1:/a.cc", BuildPackage(Sound(1)), 0);
       t.Put("ofs1:/b.cc", BuildPackage(Sound(2)), 0);
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) { EXPECT_TRUE(StartedImage(end, *t.board, Sound(2))); }},
    {"VersionBackAtTheCountLimitStartsThePreviousPackageInTheSameBoot",
     [](BootFlowTest &t) {
       t.Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
       t.Put("cfcard:/v2.cc", BuildPackage(Sound(2)));
       // The record names v2 as working and v1 as previous, with signal 1 and count 2. The check
       // expects v1 to start in this same boot with the count reset to 0.
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/v2.cc", "cfcard:/v1.cc", 1, 2));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       FlashRec record = t.Record();
       EXPECT_EQ(Str(record.stWorkingBootFile.szStartupFile), "cfcard:/v1.cc");
       EXPECT_EQ(record.ulStartupFailVersionBackCount, 0u);
       // The failed attempt on v2 stays in the first search slot even though v1 started.
       EXPECT_EQ(t.Slot(0).path, "cfcard:/v2.cc");
       EXPECT_TRUE(t.ConsoleHas("The backcout is 3 !\n"));
     }},
    {"VersionBackWithANewPackageFailingItsFileCheckFailsThisBootAndTheNextStartsThePrevious",
     [](BootFlowTest &t) {
       t.Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
       // Only the new package has the length defect. The previous package, v1, is sound.
       t.Put("cfcard:/v2.cc", BuildPackage(With(2, [](PackageRecipe &s) { s.lengthOffByOne = true; })));
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/v2.cc", "cfcard:/v1.cc", 1, 2));
     },
     [](BootFlowTest &t) {
       // The first boot only loads v1 and returns to BIOS running mode without starting it. The
       // power cycle keeps flash and card, so the second boot's result is what the check sees.
       sim::RunEnd first = t.Boot();
       EXPECT_EQ(first.outcome, sim::RunOutcome::Returned);
       EXPECT_TRUE(t.ConsoleHas("The start file cfcard:/v1.cc has been Loaded!\n"));
       EXPECT_TRUE(t.ConsoleHas(" -> BIOS BSP: Running Mode\n"));
       t.PowerCycle();
       return t.Boot();
     },
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_EQ(Str(t.Record().stWorkingBootFile.szStartupFile), "cfcard:/v1.cc");
     }},
    {"AllSourcesFailingShowLed11ClearTheSearchArrayAndMarkBoard1452",
     [](BootFlowTest &t) {
       // Only one source exists and its RPS CRC is wrong. The record has an empty previous path
       // and count 0, so there is nothing to go back to.
       t.Put("cfcard:/v1.cc", BuildPackage(With(1, [](PackageRecipe &s) { s.rpsCrc = true; })));
       std::string bcf = "system-software: cfcard:/v1.cc\n";
       t.Put("cfcard:/bcf.txt", Bytes(bcf.begin(), bcf.end()));
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/v1.cc", "", 1, 0));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_EQ(end.outcome, sim::RunOutcome::Returned);
       EXPECT_TRUE(t.ConsoleHas("The start file cfcard:/v1.cc has been Loaded!\n"));
       EXPECT_TRUE(t.ConsoleHas("The CC File had beed Loaded!\r\n"));
       // LED 2 is read directly from the status-LED model.
       EXPECT_EQ(t.board->statusLeds->State(2), 0u) << "reason 11 leaves LED 2 steady in state 0";
       EXPECT_EQ(t.Slot(0).path, "");
       EXPECT_EQ(t.Ram(0xBFFFE000u), 0x12345678u);
       EXPECT_EQ(t.Record().ulStartupFailVersionBackCount, 0u);
       EXPECT_TRUE(t.ConsoleHas(" -> BIOS BSP: Running Mode\n"));
     }},
    {"HeaderCrcWrongIsTriedThreeTimesExcludedAndTheOlderPackageBoots",
     [](BootFlowTest &t) {
       t.SetBootAttempt(1);
       t.Put("cfcard:/old.cc", BuildPackage(Sound(1)));
       // new.cc is stored later and named in the record, so it is tried first. old.cc is what the
       // search falls back to.
       t.Put("cfcard:/new.cc", BuildPackage(With(2, [](PackageRecipe &s) { s.headerCrc = true; })));
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/new.cc"));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       // Counts exact console banners, so three header-CRC failures mean exactly three read tries
       // of new.cc.
       EXPECT_EQ(Count(t.Console(), "\n\rBoot file CRC check error.\n\r"), 3u);
       EXPECT_TRUE(t.ConsoleHas("Read boot file cfcard:/new.cc failed!\n"));
       EXPECT_EQ(t.Slot(0).path, "cfcard:/new.cc");
       EXPECT_EQ(t.Slot(0).errors[2], 4u) << "5 at each try, then 4 for the unreadable file";
     }},
    {"AMemberOutsideTheFileFailsEveryReadIsExcludedAndTheOlderPackageBoots",
     [](BootFlowTest &t) {
       t.SetBootAttempt(1);
       t.Put("cfcard:/old.cc", BuildPackage(Sound(1)));
       // The header CRC stays right, so only the member read fails. The three "Out of file" lines
       // show each try failing on that read.
       t.Put("cfcard:/new.cc", BuildPackage(With(2, [](PackageRecipe &s) { s.memberOutsideFile = true; })));
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/new.cc"));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_EQ(Count(t.Console(), "Out of file.......................................failed\n"), 3u);
       EXPECT_EQ(t.Slot(0).path, "cfcard:/new.cc");
       EXPECT_EQ(t.Slot(0).errors[2], 4u) << "an unreadable boot file";
     }},
    {"RpsCrcWrongRecordsError10AndTheSearchSkipsThePackage",
     [](BootFlowTest &t) {
       t.SetBootAttempt(1);
       t.Put("cfcard:/old.cc", BuildPackage(Sound(1)));
       t.Put("cfcard:/new.cc", BuildPackage(With(2, [](PackageRecipe &s) { s.rpsCrc = true; })));
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/new.cc"));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_EQ(t.Slot(0).path, "cfcard:/new.cc");
       EXPECT_EQ(t.Slot(0).errors[2], 10u);
       EXPECT_TRUE(t.ConsoleHas("The package file is wrong!\n"));
     }},
    {"RpsThatCannotExpandRecordsError11AndTheSearchSkipsThePackage",
     [](BootFlowTest &t) {
       t.SetBootAttempt(1);
       t.Put("cfcard:/old.cc", BuildPackage(Sound(1)));
       // The RPS is marked LZMA but is not compressed, so its CRC passes and only expansion fails,
       // giving error 11 rather than the CRC's 10.
       t.Put("cfcard:/new.cc", BuildPackage(With(2, [](PackageRecipe &s) { s.rpsNotExpandable = true; })));
       t.StoreRecord(BootFlowTest::RecordNaming("cfcard:/new.cc"));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_EQ(t.Slot(0).path, "cfcard:/new.cc");
       EXPECT_EQ(t.Slot(0).errors[2], 11u);
     }},
    {"HiddenPackageRequestBootsTheTestPackageAndRecordsItAsStarted",
     [](BootFlowTest &t) {
       t.Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
       t.Put("ofs1:/kr_h_test1.cc", BuildPackage(Sound(7)));
       FlashRec record = BootFlowTest::RecordNaming("cfcard:/v1.cc");
       // The hidden-package request value here is 4, and the check expects ulHidPackageStarted to
       // echo the same 4.
       record.ulHidPackageRequest = 4;
       t.StoreRecord(record);
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(7)));
       EXPECT_EQ(t.Record().ulHidPackageStarted, 4u);
       EXPECT_TRUE(t.ConsoleHas("Bios from ofs/CF End!The hid package is ofs1:/kr_h_test1.cc !\n"));
     }},
    {"AFailingHiddenPackageSetsTheMarkerIsNotRetriedAndOnlyItIsExcluded",
     [](BootFlowTest &t) {
       t.Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
       t.Put("ofs1:/kr_h_test1.cc", BuildPackage(With(7, [](PackageRecipe &s) { s.rpsCrc = true; })));
       FlashRec record = BootFlowTest::RecordNaming("cfcard:/v1.cc");
       // The hidden package has a bad RPS CRC. The check expects one try, the marker word set,
       // only this package in the search array, and the normal start file to boot.
       record.ulHidPackageRequest = 1;
       t.StoreRecord(record);
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_EQ(t.Ram(kHiddenMarker), 0x8956u);
       EXPECT_EQ(Count(t.Console(), "Start package is ofs1:/kr_h_test1.cc !\n"), 1u);
       EXPECT_EQ(t.Slot(0).path, "ofs1:/kr_h_test1.cc") << "the package tried, not the start file";
       EXPECT_EQ(t.Slot(1).path, "");
       EXPECT_EQ(t.Record().ulHidPackageStarted, 0u);
     }},
    {"TestModeBootsTheMfsPackageListingThisBoard",
     [](BootFlowTest &t) {
       // Writing the magic word at TEST_BOOT_WORD_OFFSET in boot flash selects test mode. This
       // scenario calls BootMain directly instead of going through UET.
       t.board->bootFlash->Write32(TEST_BOOT_WORD_OFFSET, TEST_MODE_MAGIC);
       // Captures by reference because the board-type list needs this fixture's configured board
       // ID.
       t.Put("mfs:/mcbzb.cc", BuildPackage(With(5, [&](PackageRecipe &s) { s.boardTypes = {1, t.settings.boardId}; })));
     },
     [](BootFlowTest &t) { return t.RunBootMain(); },
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(5)));
       EXPECT_TRUE(t.ConsoleHas("Bios:Board boot from mfs End!\n"));
       EXPECT_EQ(std::string(gSelectedPackage), "mfs:/mcbzb.cc");
       EXPECT_EQ(g_ulKvfsSafeClose, 1u) << "the boot log on the card is closed before the jump too";
     }},
    {"TestModeRefusesAnMfsPackageWhoseListLacksThisBoard",
     [](BootFlowTest &t) {
       t.board->bootFlash->Write32(TEST_BOOT_WORD_OFFSET, TEST_MODE_MAGIC);
       // The list holds only IDs 1 and 2, and the check expects the board type to be refused with
       // no branch taken.
       t.Put("mfs:/mcbzb.cc", BuildPackage(With(5, [](PackageRecipe &s) { s.boardTypes = {1, 2}; })));
     },
     [](BootFlowTest &t) { return t.RunBootMain(); },
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_EQ(end.outcome, sim::RunOutcome::Returned);
       EXPECT_TRUE(t.ConsoleHas("Board type in File is not supported!\n"));
       EXPECT_FALSE(t.board->cpu->Branched());
     }},
    {"APackageWithOtherBiosesRewritesThemResetsAndTheNextBootStartsWithoutRewriting",
     [](BootFlowTest &t) { t.Put("cfcard:/v1.cc", BuildPackage(With(1, [](PackageRecipe &s) { s.bios = true; }))); },
     [](BootFlowTest &t) {
       // The first boot rewrites the BIOS regions and ends in Reset. The first 256 bytes of the
       // mapped extended BIOS are compared with a freshly built image.
       sim::RunEnd first = t.Boot();
       EXPECT_EQ(first.outcome, sim::RunOutcome::Reset);
       Bytes ext = BiosImageFor("V1", true);
       EXPECT_EQ(t.Memory(FLASH_MAPPED_BASE + FLASH_EXT_BIOS_OFFSET, 256), Bytes(ext.begin(), ext.begin() + 256));
       // A warm restart keeps RAM. Clearing the flash counters means ActivityIn counts only the
       // second boot's program operations, which must be zero in both BIOS ranges.
       t.WarmRestart();
       t.board->bootFlash->ResetCounters();
       return t.Boot();
     },
     [](BootFlowTest &t, const sim::RunEnd &end) {
       EXPECT_TRUE(StartedImage(end, *t.board, Sound(1)));
       EXPECT_EQ(t.board->bootFlash->ActivityIn(FLASH_BASE_BIOS_OFFSET, FLASH_TEST_AREA_OFFSET).programOps, 0u);
       EXPECT_EQ(t.board->bootFlash->ActivityIn(FLASH_EXT_BIOS_OFFSET, FLASH_BOOT_ROM_FLAG_OFFSET).programOps, 0u);
     }},
    {"AnExtensionTablePackageStreamsItsLargeMemberInPiecesWithDots",
     [](BootFlowTest &t) {
       // 0x50000 random bytes is 320 KiB, which does not compress, so the member needs more than
       // two 128 KiB pieces.
       t.Put("cfcard:/big.cc", BuildPackage(With(9, [](PackageRecipe &s) {
               s.allInExtension = true;
               s.random = true;
               s.osSize = 0x50000;
             })));
     },
     BootOnce,
     [](BootFlowTest &t, const sim::RunEnd &end) {
       // The same recipe is rebuilt here because the check must compare against exactly what stage
       // stored.
       PackageRecipe recipe = With(9, [](PackageRecipe &s) {
         s.allInExtension = true;
         s.random = true;
         s.osSize = 0x50000;
       });
       EXPECT_TRUE(StartedImage(end, *t.board, recipe));
       // The LZMA body of random bytes is a little longer than the image:
       // three pieces of at most 128 KiB, one dot each.
       size_t loading = t.Console().rfind("\nLoading...........................................begin\n");
       // The stretch runs from the last Loading banner to the file-count line. The ASSERT stops
       // the check if that line is missing.
       size_t fileNum = t.Console().find("ulFileNum =  ", loading);
       ASSERT_NE(fileNum, std::string::npos);
       // LED reason lines can be printed between the dots, so they are removed before the tail is
       // compared.
       std::string stretch = std::regex_replace(t.Console().substr(loading, fileNum - loading),
                                                std::regex("\\[LedShowReason [0-9]+\\][^\n]*\n"), "");
       EXPECT_EQ(stretch.substr(stretch.size() - 5), ".\n...") << stretch;
     }},
};

// Makes gtest print a scenario by its name instead of its raw bytes.
void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.name; }

class BootMainScenario : public BootFlowTest, public testing::WithParamInterface<Scenario> {};

// The console is marked after staging, so staging output comes before the mark. On any failure,
// the whole console is added to the report.
TEST_P(BootMainScenario, Boots) {
  const Scenario &scenario = GetParam();
  scenario.stage(*this);
  MarkConsole();
  sim::RunEnd end = scenario.boot(*this);
  scenario.check(*this, end);
  if (HasFailure()) ADD_FAILURE() << "console:\n" << Console();
}

// Test names come from the scenario names, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(BootFlow, BootMainScenario, testing::ValuesIn(mScenarios),
                         [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boottest

namespace boottest {
namespace {

class BootMainFaultTest : public BootFlowTest {};

// Power fails in each program operation of the boot's record writes in
// turn (the count stored, then the version back's record): whatever was
// torn, the next boot starts one of the two packages.
TEST_F(BootMainFaultTest, APowerCutInAnyRecordWriteOfAVersionBackLeavesABootableBoard) {
  // Both packages are stored once. Each loop pass power-cycles and restores the same record, so
  // every cut starts from the same state.
  Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
  Put("cfcard:/v2.cc", BuildPackage(Sound(2)));
  unsigned cuts = 0;
  // Cut number n makes the flash lose power in the boot's nth program operation. The loop stops at
  // the first n the boot never reaches.
  for (unsigned cut = 1;; ++cut) {
    SCOPED_TRACE("power cut in program operation " + std::to_string(cut));
    PowerCycle();
    StoreRecord(BootFlowTest::RecordNaming("cfcard:/v2.cc", "cfcard:/v1.cc", 1, 2));
    board->bootFlash->CutPowerDuringProgram(cut);
    sim::RunEnd first = Boot();
    // If the boot did not end in a power cut, the cut number was past its last program, so this
    // boot ran whole and must start v1.
    if (first.outcome != sim::RunOutcome::PowerCut) {
      // The boot got past its last record write: every cut was tried.
      EXPECT_TRUE(StartedImage(first, *board, Sound(1)));
      break;
    }
    ++cuts;
    PowerCycle();
    sim::RunEnd next = Boot();
    // After a cut, either package is acceptable. The only failure is a board that starts neither.
    bool v1 = StartedImage(next, *board, Sound(1));
    bool v2 = StartedImage(next, *board, Sound(2));
    EXPECT_TRUE(v1 || v2) << sim::RunOutcomeName(next.outcome) << "\n" << Console();
    // Stops after the first failing cut instead of repeating the same failure for every later cut.
    if (HasFailure()) break;
  }
  // Requires more than 16 cut points, so the count's store and the version back's store both had
  // to be interrupted in both copies.
  EXPECT_GT(cuts, 16u) << "the count's store and the version back's store, both copies";
}

// A boot record the flash cannot read is left as it is: the default record
// of a first configuration is not stored over it.
TEST_F(BootMainFaultTest, AnUnreadableBootRecordIsNeverOverwritten) {
  Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
  StoreRecord(BootFlowTest::RecordNaming("cfcard:/v1.cc"));
  FlashRec stored = Record();
  simtest::FlakyFlashAccess flaky(*board->flashAccess);
  // Only the two record offsets fail to read, so all other flash reads behave normally.
  flaky.readStatus = [](uint32_t offset) {
    return offset == FLASHDESC_ADDR || offset == FLASHDESC_BACK_ADDR ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  ASSERT_TRUE(flaky.ReplaceOn(*board));
  sim::RunEnd end = Boot();
  EXPECT_EQ(end.outcome, sim::RunOutcome::Returned);
  // Record reads the flash model directly, bypassing the flaky access, so it shows the true stored
  // bytes.
  FlashRec main = Record(FLASHDESC_ADDR);
  FlashRec backup = Record(FLASHDESC_BACK_ADDR);
  EXPECT_EQ(std::memcmp(&main, &stored, sizeof(stored)), 0);
  EXPECT_EQ(std::memcmp(&backup, &stored, sizeof(stored)), 0);
}

// The package was read and checked, then cannot be opened again for its
// apply (the last open of a boot): the attempt fails, nothing starts.
TEST_F(BootMainFaultTest, APackageThatCannotBeOpenedAgainForItsApplyFailsTheAttempt) {
  unsigned opens = 0;
  Put("ofs1:/v1.cc", BuildPackage(Sound(1)));
  // The first pass refuses nothing. It only counts the opens of "/v1.cc" in a good boot, which
  // must start v1 and open the file at least twice.
  board->ofs1->InjectOpenFault([&](const std::string &name) {
    opens += name == "/v1.cc";
    return false;
  });
  ASSERT_TRUE(StartedImage(Boot(), *board, Sound(1)));
  ASSERT_GE(opens, 2u);

  // TearDown and SetUp give a new board and directory, so the second pass starts from scratch.
  TearDown();
  SetUp();
  Put("ofs1:/v1.cc", BuildPackage(Sound(1)));
  unsigned seen = 0;
  const unsigned last = opens;
  // Refuses only the open whose number equals the first pass's total, which is the boot's last
  // open of that file.
  board->ofs1->InjectOpenFault([&](const std::string &name) { return name == "/v1.cc" && ++seen == last; });
  sim::RunEnd end = Boot();
  EXPECT_NE(end.outcome, sim::RunOutcome::OsStarted);
  EXPECT_EQ(board->ofs1->RefusedOpens(), 1u);
  EXPECT_TRUE(ConsoleHas("open file \"ofs1:/v1.cc\" ERROR!")) << Console();
  EXPECT_FALSE(ConsoleHas("Bios from ofs/CF End!"));
}

}  // namespace
}  // namespace boottest

namespace boottest {
namespace {

// The hand-over's one way back: an image that returns. bootFromHd then
// returns 0, with the processor left as the hand-over set it.
TEST_F(BootFlowTest, AnImageThatReturnsBringsBootFromHdBackWithCachesAndMmuOff) {
  Put("cfcard:/v1.cc", BuildPackage(Sound(1)));
  StoreRecord(BootFlowTest::RecordNaming("cfcard:/v1.cc"));
  uint32_t entered = 0;
  // The image model records its entry address and returns its argument instead of taking over the
  // CPU.
  board->cpu->SetReturningImage([&](uint32_t entry, uint32_t argument) {
    entered = entry;
    return argument;
  });
  INT32 result = -2;
  // The shared area is set up first because bootFromHd is called directly, without the boot flow
  // that would normally prepare it.
  sim::RunEnd end = Run([&] {
    SharedAreaInit(SHARED_AREA_TOP);
    result = bootFromHd();
  });
  EXPECT_EQ(end.outcome, sim::RunOutcome::Returned);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(entered, kOsEntry);
  // After the image returns, the MMU, caches and high vectors must still be off and IRQ and FIQ
  // still masked.
  EXPECT_EQ(board->cpu->ControlRegister() & (CPU_SCTLR_M | CPU_SCTLR_C | CPU_SCTLR_I | CPU_SCTLR_V), 0u);
  EXPECT_EQ(board->cpu->InterruptMask(), CPU_PSR_I | CPU_PSR_F);
}

}  // namespace
}  // namespace boottest
