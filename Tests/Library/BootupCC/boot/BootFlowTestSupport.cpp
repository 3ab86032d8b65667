/*
 * Builds test packages with ccpack's own writer and drives a simulated board through power-on,
 * boots and file staging for the boot-flow tests. BuildPackage puts an RPS member made by OsImage,
 * optional BIOS and board-type members, and optional defects into one package; StartedImage later
 * rebuilds the same OsImage to check what was loaded. The fixture's PowerOn creates the board,
 * points the file-scope mStampBoard and gKvfsNowHook at its clock so kvfs stamps follow simulated
 * time, and loads the four drivers. Firmware calls go through Run, which activates the board and
 * arms a simulated time limit before entering the run guard. PowerOff and WarmRestart stop the
 * card first unless kvfs is already closed, and clear mStampBoard before the board it points to is
 * destroyed.
 */
#include "BootFlowTestSupport.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "Board/WarmRestart.h"
#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Support/SimTest.h"

#include "Compressors.h"
#include "MemberFile.h"
#include "PackageWriter.h"
#include "TestMembers.h"

#include <Driver/BootAgentEntry.h>
#include <Driver/FpgaLoadEntry.h>
#include <Driver/NandCtlEntry.h>
#include <Driver/StorageInitEntry.h>
#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Library/KvfsLib.h>
#include "boot/BootFlow.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Package/PackageFormat.h>
#include <Protocol/Uet.h>

#include "KvfsBlockMg.h"
#include "records/FlashRec.h"

namespace boottest {
namespace {

// Each Run may use at most 900 simulated seconds (900 × 10^9 ns) past the clock's current time
// before HaltAtLimit stops it.
constexpr uint64_t kRunLimitNs = 900ull * 1000000000ull;
// Card files are stamped from the board clock, like ofs1's.
constexpr uint32_t kEpochSeconds = 1700000000u;
// Read by BoardClockStamp; it is null whenever no board exists or a board is being replaced, so
// kvfs never reads a destroyed clock.
sim::Board *mStampBoard = nullptr;

// Gives kvfs whole seconds of board time on top of kEpochSeconds: with the clock at 5.7 s it
// returns kEpochSeconds + 5. Without a board it returns 0.
UINT32 EFIAPI BoardClockStamp(VOID) {
  return mStampBoard == nullptr ? 0 : kEpochSeconds + uint32_t(mStampBoard->clock.NowNs() / 1000000000u);
}

// Time-limit callback: ends the current guarded run as Halted with reason "time-limit" and the
// clock time at which the limit fired.
void HaltAtLimit(void *, uint64_t nowNs) {
  sim::RunEnd end;
  end.outcome = sim::RunOutcome::Halted;
  end.reason = "time-limit";
  end.timeNs = nowNs;
  sim::EndRun(end);
}

// Compresses content with the chosen method and wraps it in a member file whose header carries id
// and compression type. A compression failure is a non-fatal expectation, and the member is still
// built from whatever body came back.
Bytes Member(uint32_t id, const Bytes &content, ccpack::Compression compression) {
  Bytes body;
  std::string error;
  EXPECT_TRUE(ccpack::Compress(compression, ccpack::kLzwDefaultBits, content, &body, "member", &error)) << error;
  ccpack::ProgramHeaderFields fields;
  fields.id = id;
  fields.compressionType = uint32_t(compression);
  return ccpack::MakeMemberFile(fields, body);
}

}  // namespace

// Same recipe, same bytes; StartedImage depends on this to rebuild the expected image.
Bytes OsImage(const PackageRecipe &recipe) {
  Bytes image;
  image.reserve(recipe.osSize);
  // Random mode keeps only the low byte of each 32-bit mt19937 output, seeded with recipe.seed.
  if (recipe.random) {
    std::mt19937 random(recipe.seed);
    while (image.size() < recipe.osSize) image.push_back(uint8_t(random()));
    return image;
  }
  for (uint32_t line = 0; image.size() < recipe.osSize; ++line) {
    std::string text = "image " + std::to_string(recipe.seed) + " line " + std::to_string(line) + "\n";
    image.insert(image.end(), text.begin(), text.end());
  }
  image.resize(recipe.osSize);
  return image;
}

// The version text gets an "EXT " or "BASE " prefix, so the two BIOS images of one version differ.
Bytes BiosImageFor(const std::string &version, bool extended) {
  ccpack::BiosImageOptions options;
  options.version = (extended ? "EXT " : "BASE ") + version;
  Bytes image;
  std::string error;
  EXPECT_TRUE(ccpack::MakeBiosImage(options, &image, &error)) << error;
  return image;
}

Bytes BuildPackage(const PackageRecipe &recipe) {
  std::vector<ccpack::PackageMember> members;
  // Every member shares the recipe's allInExtension flag, so the members all go in one table or
  // the other.
  auto add = [&](uint32_t id, Bytes file) {
    ccpack::PackageMember member;
    member.id = id;
    member.file = std::move(file);
    member.inExtension = recipe.allInExtension;
    members.push_back(std::move(member));
  };
  // A non-expandable RPS is first written uncompressed, so its body holds the plain image bytes.
  Bytes rps = Member(PackageRpsFileId(), OsImage(recipe), recipe.rpsNotExpandable ? ccpack::Compression::kNone
                                                                               : ccpack::Compression::kLzma);
  if (recipe.rpsNotExpandable) {
    // Declared LZMA, but the body is plain bytes: intact, yet it cannot expand.
    rps[0x15C] = 0;
    rps[0x15D] = 0;
    rps[0x15E] = 0;
    rps[0x15F] = uint8_t(ccpack::Compression::kLzma);
    ccpack::SealProgramHeader(rps.data());
  }
  add(PackageRpsFileId(), rps);
  if (recipe.bios) {
    add(PACKAGE_EXT_BIOS_ID, Member(PACKAGE_EXT_BIOS_ID, BiosImageFor(recipe.biosVersion, true),
                                    ccpack::Compression::kNone));
    add(PACKAGE_BASE_BIOS_ID, Member(PACKAGE_BASE_BIOS_ID, BiosImageFor(recipe.biosVersion, false),
                                     ccpack::Compression::kNone));
  }
  if (!recipe.boardTypes.empty()) {
    Bytes list;
    // Each board ID becomes four little-endian bytes. For example, ID 0x0102 is written as 02 01
    // 00 00.
    for (uint16_t id : recipe.boardTypes) {
      for (int shift = 0; shift < 32; shift += 8) list.push_back(uint8_t(uint32_t(id) >> shift));
    }
    add(PackageBoardTypeFileId(), Member(PackageBoardTypeFileId(), list, ccpack::Compression::kNone));
  }
  ccpack::PackageLayoutOptions layout;
  layout.allInExtension = recipe.allInExtension;
  layout.defects.headerCrc = recipe.headerCrc;
  layout.defects.lengthOffByOne = recipe.lengthOffByOne;
  // Only the RPS member's CRC is damaged. The other members stay correct.
  if (recipe.rpsCrc) layout.defects.memberCrcIds.push_back(PackageRpsFileId());
  Bytes package;
  std::string error;
  EXPECT_TRUE(ccpack::WritePackage(std::move(members), layout, &package, &error)) << error;
  // Moves slot 0's offset 0x1000 bytes past the end of the package. For a 0x30000-byte package it
  // becomes 0x31000. The header CRC-16 is then recomputed and stored big-endian, so the header
  // still checks out and only the member read fails.
  if (recipe.memberOutsideFile) {
    auto putBe32 = [&](size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) package[at + i] = uint8_t(value >> (24 - 8 * i));
    };
    putBe32(0x20 + 4, uint32_t(package.size()) + 0x1000u);  // slot 0's offset
    UINT16 crc = 0;
    CalcCrc16(package.data(), PACKAGE_HEADER_CRC_LENGTH, &crc);
    putBe32(PACKAGE_HEADER_CRC_LENGTH, crc);
  }
  return package;
}

// mkdtemp gives each test its own board directory, and the fixture powers the board on at once. A
// failed ASSERT returns from SetUp before PowerOn runs.
void BootFlowTest::SetUp() {
  char pattern[] = "/tmp/bootflow-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir = pattern;
  PowerOn();
}

void BootFlowTest::TearDown() {
  // The unowned-access check needs a live board, so it runs before PowerOff destroys it. The
  // directory is removed last, after the board has released its files.
  if (board) simtest::ExpectNoUnownedAccess(board->bus);
  PowerOff();
  std::filesystem::remove_all(dir);
}

// Loads the drivers in a fixed order: NandCtl, StorageInit, FpgaLoad, then BootAgent. A failed
// ASSERT only leaves the lambda, so the outcome check after it is what stops the caller.
static void LoadDrivers(sim::Board &board) {
  sim::RunEnd end = sim::RunGuarded([&] {
    EFI_SYSTEM_TABLE *table = board.core.SystemTable();
    UefiLibConstructor(nullptr, table);
    for (auto entry : {NandCtlEntryPoint, StorageInitEntryPoint, FpgaLoadEntryPoint, BootAgentEntryPoint}) {
      ASSERT_EQ(entry(board.core.CreateImageHandle("driver"), table), EFI_SUCCESS);
    }
  });
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned);
}

void BootFlowTest::PowerOn() {
  // The new board opens the flash, card and ofs1 files already in dir, which is how state survives
  // PowerCycle.
  board = std::make_unique<sim::Board>(dir, settings);
  board->PrepareMemoryConsoleLog(64 * 1024);
  // The board pointer is set before the hook so that any kvfs stamp taken while the drivers load
  // already reads this board's clock.
  mStampBoard = board.get();
  gKvfsNowHook = BoardClockStamp;
  LoadDrivers(*board);
  consoleMark = 0;
}

void BootFlowTest::PowerOff() {
  if (!board) return;
  // If kvfs was already closed for the OS hand-over, stopping the card again is skipped.
  if (g_ulKvfsSafeClose == 0) Run([] { KvfsStopCfcard(); });
  mStampBoard = nullptr;
  board.reset();
  // The firmware table globals point into the board being destroyed, so they are cleared so no
  // later use can reach it.
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

void BootFlowTest::PowerCycle() {
  PowerOff();
  PowerOn();
}

void BootFlowTest::WarmRestart() {
  if (g_ulKvfsSafeClose == 0) Run([] { KvfsStopCfcard(); });
  mStampBoard = nullptr;
  // sim::WarmRestart takes ownership of the old board and returns the new one, which keeps RAM.
  // The drivers are loaded again and the console mark starts over.
  board = sim::WarmRestart(std::move(board));
  mStampBoard = board.get();
  LoadDrivers(*board);
  consoleMark = 0;
}

sim::RunEnd BootFlowTest::Run(const std::function<void()> &body) {
  board->Activate();
  // The limit is relative to the current clock, so every Run gets the full 900 s however much time
  // earlier runs used.
  board->clock.SetTimeLimit(board->clock.NowNs() + kRunLimitNs, HaltAtLimit, nullptr);
  sim::RunEnd end = sim::RunGuarded(body);
  // The returned end time is the board clock after the body, whichever way the run ended.
  end.timeNs = board->clock.NowNs();
  return end;
}

sim::RunEnd BootFlowTest::Boot() {
  // Finds the UET protocol the boot agent installed and calls UetRunBoot on it. A failed lookup
  // ASSERT ends the body before the boot.
  return Run([] {
    UET_PROTOCOL *uet = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gUetProtocolGuid, nullptr, reinterpret_cast<VOID **>(&uet)), EFI_SUCCESS);
    uet->UetRunBoot(uet);
  });
}

sim::RunEnd BootFlowTest::RunBootMain() {
  return Run([] { BootMain(); });
}

static void EnsureParents(const std::string &path) {
  size_t root = path.find(":/");
  // Creates every directory between the device root and the file name. For example,
  // "cfcard:/pkg/sub/f.cc" has its root ":/" at 6, so the search starts at 8 and creates
  // "cfcard:/pkg" and then "cfcard:/pkg/sub".
  for (size_t slash = path.find('/', root + 2); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    DirEnsure(path.substr(0, slash).c_str(), FS_O_RDWR, FS_MODE_DIR);
  }
}

void BootFlowTest::Put(const std::string &path, const Bytes &bytes, uint32_t advanceSeconds) {
  // The clock moves before the write, so the file's kvfs stamp already includes the advance.
  board->clock.Advance(uint64_t(advanceSeconds) * 1000000000u);
  sim::RunEnd end = Run([&] {
    EnsureParents(path);
    INT32 kind = 0;
    INT32 fd = FileRecreate(&kind, path.c_str());
    ASSERT_GE(fd, 0) << path;
    // The write must report exactly the requested byte count. A short write counts as a failure.
    ASSERT_EQ(FileWrite(kind, fd, bytes.data(), uint32_t(bytes.size())), INT32(bytes.size())) << path;
    ASSERT_EQ(FileClose(kind, fd), 0) << path;
  });
  ASSERT_EQ(end.outcome, sim::RunOutcome::Returned);
}

bool BootFlowTest::Exists(const std::string &path) {
  INT32 size = -1;
  // Size stays -1 if the run is cut off, and a negative FileGetSize means the file is absent.
  Run([&] { size = FileGetSize(path.c_str()); });
  return size >= 0;
}

FlashRec BootFlowTest::Record(uint32_t offset) const {
  FlashRec record;
  // Reads straight from the boot-flash model, not through the firmware, so it shows exactly what
  // is stored.
  board->bootFlash->Read(offset, &record, sizeof(record));
  return record;
}

bool BootFlowTest::RecordValid(uint32_t offset) const {
  FlashRec record = Record(offset);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
  bool anySet = false;
  // A record whose bytes from FLASH_REC_CRC_START on are all zero is rejected even if its CRC
  // field happens to match.
  for (uint32_t i = FLASH_REC_CRC_START; i < FLASH_REC_SIZE; ++i) anySet = anySet || bytes[i] != 0;
  return anySet && FlashRecCrc(&record) == record.crc;
}

void BootFlowTest::StoreRecord(const FlashRec &record) {
  // FlashRecPut takes a mutable pointer, so a local copy is passed and the caller's record is
  // never changed. The -2 start value shows whether the call ran at all.
  FlashRec copy = record;
  INT32 result = -2;
  Run([&] { result = FlashRecPut(&copy); });
  ASSERT_EQ(result, 0);
}

static void SetPath(CHAR8 *field, const std::string &path) {
  // Zero-fills the whole field and copies at most BOOT_PATH_SIZE - 1 characters, so the path is
  // always NUL-terminated and longer paths are cut.
  std::memset(field, 0, BOOT_PATH_SIZE);
  std::memcpy(field, path.data(), std::min<size_t>(path.size(), BOOT_PATH_SIZE - 1));
}

FlashRec BootFlowTest::RecordNaming(const std::string &working, const std::string &previous, uint32_t signal,
                                    uint32_t count) {
  // Value-initialised, so every field not set below is zero, including the hidden-package fields.
  FlashRec record{};
  SetPath(record.stWorkingBootFile.szStartupFile, working);
  SetPath(record.stCurrentBootFile.szStartupFile, working);
  SetPath(record.stPreBootFile.szStartupFile, previous);
  record.ulStartupFailVersionBackSignal = signal;
  record.ulStartupFailVersionBackCount = count;
  return record;
}

SearchSlot BootFlowTest::Slot(unsigned index) const {
  // Search slots are 64 bytes each starting at kSharedBase + 0xC00. Slot 1, for example, starts at
  // kSharedBase + 0xC40. The path is read up to its NUL within the first 61 bytes, and bytes 61 to
  // 63 are the error bytes.
  Bytes bytes = Memory(kSharedBase + 0xC00u + 64u * index, 64);
  SearchSlot slot;
  slot.path = std::string(reinterpret_cast<const char *>(bytes.data()), strnlen(reinterpret_cast<const char *>(bytes.data()), 61));
  for (int i = 0; i < 3; ++i) slot.errors[i] = bytes[61 + i];
  return slot;
}

Bytes BootFlowTest::Memory(uint32_t address, uint32_t length) const {
  // The mapped bytes are copied, so the result does not change if the board writes that memory
  // later.
  const uint8_t *bytes = board->memory.Map(address, length);
  return Bytes(bytes, bytes + length);
}

const std::string &BootFlowTest::Console() const { return board->consoleUart->Text(); }
// Clamped so that a mark beyond the current text returns an empty string rather than throwing from
// substr.
std::string BootFlowTest::ConsoleSinceMark() const { return Console().substr(std::min(consoleMark, Console().size())); }
void BootFlowTest::MarkConsole() { consoleMark = Console().size(); }

std::vector<std::string> BootFlowTest::HandOverSteps() const {
  std::vector<std::string> steps;
  // Gives one described step per CPU hand-over action, in the order the CPU model recorded them.
  for (const sim::HandOverStep &step : board->cpu->Steps()) steps.push_back(step.Describe());
  return steps;
}

::testing::AssertionResult StartedImage(const sim::RunEnd &end, const sim::Board &board, const PackageRecipe &recipe) {
  // Each check returns its own failure message, so a test shows which of the outcome, entry,
  // length or content was wrong.
  if (end.outcome != sim::RunOutcome::OsStarted) {
    return ::testing::AssertionFailure() << "run ended " << sim::RunOutcomeName(end.outcome) << " " << end.reason;
  }
  if (end.value != kOsEntry) return ::testing::AssertionFailure() << "entry " << std::hex << end.value;
  Bytes expected = OsImage(recipe);
  // gOsImageLength is the firmware's recorded image length, and it must equal the recipe's osSize
  // before the bytes are compared.
  if (gOsImageLength != expected.size()) return ::testing::AssertionFailure() << "image length " << gOsImageLength;
  // Map is not const, so the board is cast to mutable only to read the image at kOsEntry.
  const uint8_t *image = const_cast<sim::Board &>(board).memory.Map(kOsEntry, uint32_t(expected.size()));
  if (!std::equal(expected.begin(), expected.end(), image)) return ::testing::AssertionFailure() << "image differs";
  return ::testing::AssertionSuccess();
}

}  // namespace boottest
