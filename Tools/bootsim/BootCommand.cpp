/*
 * Boots a simulated board and turns the run into a report, an optional image dump and timeline,
 * and an exit code. RunBoot builds the board, optionally stores the test request word in boot
 * flash and seeds RAM as the first-stage code would, then hands over to BootBoard. BootBoard runs
 * one power-on per pass, following firmware resets as warm restarts up to the requested count. The
 * timeline, the progress line and the flash write counts live across those passes, so the report
 * and the timeline cover every boot of the run. Only after the loop do the report, the OS part,
 * the dump, the timeline and the outcome line follow, in that order.
 */
#include "BootCommand.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "Board/Board.h"
#include "Board/BootManager.h"
#include "Board/WarmRestart.h"
#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"

#include <Library/BootupCCLib.h>
#include <Records/BootFlashMap.h>
#include <Records/FlashRec.h>
#include <Records/SharedArea.h>

#include "BoardDrivers.h"
#include "BoardProgress.h"
#include "BootReport.h"
#include "BootTimeline.h"
#include "Common/ParseNumber.h"
#include "Common/ToolCommandLine.h"
#include "ExitCodes.h"
#include "ResetTypeName.h"
#include "TimeLimit.h"
#include "TimelineChart.h"
#include "Sha256.h"

namespace bootsim {
namespace {

constexpr uint32_t mSharedBase = SHARED_AREA_TOP - SHARED_AREA_SIZE;
// Threshold for the fallback warning: with a count of 2, 2 + 1 reaches 3, so the next boot is
// reported as falling back.
constexpr uint32_t mVersionBackCount = 3;

// What the first-stage code and the user leave in RAM before the drivers.
void PrepareRam(sim::Board &board, const BootRequest &request) {
  // Set up before any driver runs, so the firmware's memory console log exists from its first
  // line.
  board.PrepareMemoryConsoleLog(64 * 1024);
  // Written only when --attempt was given on the command line, so an explicit 0 is stored, while
  // leaving the option out leaves RAM untouched.
  if (request.attemptOption != nullptr && request.attemptOption->count() > 0) {
    board.memory.Write32(SHARED_AREA_TOP - SHARED_BOOT_ATTEMPT_FROM_END, request.attempt);
  }
  uint32_t cause[2];
  // Both words are stored, or neither; the CLI validator has already rejected malformed text, and
  // an empty option skips this step.
  if (!request.resetCause.empty() && ParseWordPair(request.resetCause, ',', &cause[0], &cause[1])) {
    board.memory.Write32(SHARED_AREA_TOP - SHARED_RESET_CAUSE0_FROM_END, cause[0]);
    board.memory.Write32(SHARED_AREA_TOP - SHARED_RESET_CAUSE1_FROM_END, cause[1]);
  }
  // Applied in order and after the attempt and reset-cause words, so a later --set to the same
  // address overwrites what came before.
  for (const std::string &word : request.ramWords) {
    uint32_t address = 0, value = 0;
    if (ParseWordPair(word, '=', &address, &value)) board.memory.Write32(address, value);
  }
}

// The console echo feeds the timeline and keeps the progress line (on a
// terminal) off the console's text.
void PowerOn(sim::Board &board, const BootRequest &request, BootTimeline *timeline,
             std::unique_ptr<BoardProgress> *progress) {
  // Follow opens a new phase at the board's current time, on the first power-on and on each warm
  // restart alike.
  timeline->Follow(board);
  *progress = std::make_unique<BoardProgress>(board, "boot");
  // The lambda holds a pointer to the unique_ptr, not to the progress object, so once BootBoard
  // resets it the echo stops erasing.
  board.consoleUart->SetEcho([timeline, progress](char c) {
    if (*progress != nullptr) (*progress)->Erase();
    std::fputc(c, stdout);
    timeline->OnConsole(c);
  });
  // The limit is absolute on this board's clock: the default 600 s adds 6e11 ns to the current
  // time, counted afresh after each warm restart.
  SetRunTimeLimit(board, board.clock.NowNs() + uint64_t(request.maxTimeSeconds * 1e9));
}

FlashRec ReadRecord(const sim::Board &board) {
  FlashRec record;
  board.bootFlash->Read(FLASH_BOOT_RECORD_OFFSET, &record, sizeof(record));
  return record;
}

// A healthy operating system confirms its boot by resetting the version
// back count, through the firmware's own record update.
void PlayOperatingSystem(sim::Board &board, bool confirm) {
  if (confirm) {
    // The firmware's own record update runs under RunGuarded, so the boot record changes the same
    // way the real OS's confirmation would change it.
    sim::RunGuarded([] { FlashRecResetBackCount(); });
    fmt::print("bootsim: the OS confirmed its start: version-back count reset to 0\n");
    return;
  }
  FlashRec record = ReadRecord(board);
  fmt::print("bootsim: --os-no-confirm: the OS never came up; version-back count left at {}\n",
             record.ulStartupFailVersionBackCount);
  // The warning applies only while the signal is 1 to 3; the fallback name is cut at 63
  // characters, or shown as "none recorded" when it is empty.
  bool counting = record.ulStartupFailVersionBackSignal >= 1 && record.ulStartupFailVersionBackSignal <= 3;
  if (counting && record.ulStartupFailVersionBackCount + 1 >= mVersionBackCount) {
    fmt::print("bootsim: warning: the next boot falls back to the previous package ({})\n",
               record.stPreBootFile.szStartupFile[0] != '\0'
                   ? std::string(record.stPreBootFile.szStartupFile, strnlen(record.stPreBootFile.szStartupFile, 63))
                   : "none recorded");
  }
}

bool DumpImage(sim::Board &board, const std::string &path) {
  // The dump covers gOsImageLength bytes from the load address; a failed write makes BootBoard
  // return kExitLocalFileError.
  const uint8_t *image = board.memory.Map(OS_IMAGE_LOAD_ADDRESS, gOsImageLength);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(image), gOsImageLength);
  if (!out) {
    fmt::print(stderr, "bootsim: cannot write {}\n", path);
    return false;
  }
  return true;
}

// Maps the run's end to one outcome line and the exit code. A return without the boot protocol
// found counts as halted, not returned.
int PrintOutcome(const sim::BootResult &result, sim::Board &board, const std::string &package) {
  double seconds = double(result.end.timeNs) / 1e9;
  // Flushed so that console text already echoed appears before the outcome line.
  std::fflush(stdout);
  switch (result.end.outcome) {
    case sim::RunOutcome::OsStarted: {
      const uint8_t *image = board.memory.Map(OS_IMAGE_LOAD_ADDRESS, gOsImageLength);
      fmt::print("bootsim: outcome=os-started entry=0x{:08X} length={} sha256={} package={} time={:.6f}s\n",
                 result.end.value, gOsImageLength, Sha256Hex(image, gOsImageLength), package, seconds);
      return kExitOsStarted;
    }
    case sim::RunOutcome::Returned:
      if (!result.uetFound) {
        fmt::print("bootsim: outcome=halted reason=no-boot-protocol time={:.6f}s\n", seconds);
        return kExitHalted;
      }
      fmt::print("bootsim: outcome=returned status=0x{:08X} time={:.6f}s\n", uint32_t(result.status), seconds);
      return kExitReturned;
    case sim::RunOutcome::Reset:
      fmt::print("bootsim: outcome=reset reset={} status=0x{:08X} time={:.6f}s\n", ResetTypeName(result.end.resetType),
                 result.end.value, seconds);
      return kExitReset;
    case sim::RunOutcome::PowerCut:
      fmt::print("bootsim: outcome=halted reason=power-cut time={:.6f}s\n", seconds);
      return kExitHalted;
    case sim::RunOutcome::Halted:
      fmt::print("bootsim: outcome=halted reason={} time={:.6f}s\n",
                 result.end.reason.empty() ? "halted" : result.end.reason, seconds);
      return kExitHalted;
  }
  // Reached only for an outcome value outside the cases above.
  return kExitHalted;
}

}  // namespace

// Splits at the first separator, and each half must parse as a number up to 0xFFFFFFFF. For
// example, "0x10=5" gives 0x10 and 5. The outputs are written only on success.
bool ParseWordPair(const std::string &text, char separator, uint32_t *first, uint32_t *second) {
  size_t at = text.find(separator);
  uint64_t a = 0, b = 0;
  if (at == std::string::npos || !tools::ParseNumber(text.substr(0, at), 0xFFFFFFFFu, &a) ||
      !tools::ParseNumber(text.substr(at + 1), 0xFFFFFFFFu, &b)) {
    return false;
  }
  *first = uint32_t(a);
  *second = uint32_t(b);
  return true;
}

void AddBootOnlyOptions(CLI::App *boot, BootRequest *request) {
  boot->add_flag("--os-no-confirm", request->osNoConfirm,
                 "after a start, leave the version-back count as the firmware left it (an OS that never comes "
                 "up); by default the OS confirms its start and the count is reset");
  // The returned option is kept so PrepareRam can tell an omitted --attempt from an explicit
  // value.
  request->attemptOption = tools::AddNumberOption(boot, "--attempt", &request->attempt, 0, 0xFFFFFFFFu,
                                                  "the boot attempt number the first-stage code leaves at "
                                                  "0xBFFFFF98 (1..9 record startup error codes)");
  // Builds a validator for each separator: it parses into throwaway words and returns an empty
  // string for valid text or a message naming the expected form.
  auto pair = [](char separator, const char *what) {
    return [separator, what](std::string &text) {
      uint32_t a = 0, b = 0;
      return ParseWordPair(text, separator, &a, &b) ? std::string() : "'" + text + "' is not " + what;
    };
  };
  boot->add_option("--reset-cause", request->resetCause, "the two reset-cause words (0xBFFFFFC0, 0xBFFFFFC4)")
      ->check(CLI::Validator(pair(',', "W1,W2 (two 32-bit words)"), ""))
      ->type_name("W1,W2");
  boot->add_option("--set", request->ramWords, "store a 32-bit word in board RAM before the boot (repeatable)")
      ->check(CLI::Validator(pair('=', "ADDR=VALUE (32-bit address and word)"), ""))
      ->type_name("ADDR=VALUE");
  tools::AddNumberOption(boot, "--follow-resets", &request->followResets, 0, 100,
                         "after a reset, boot again with RAM and the shared area kept (a warm restart), up to N "
                         "times");
  boot->add_option("--dump-os", request->dumpOs, "write the started image's bytes to FILE")->type_name("FILE");
  boot->add_option("--timeline", request->timeline,
                   "draw the boot over the board's time, a bar per phase, into FILE.svg; '-' prints the figures "
                   "as a table before the last line")
      ->type_name("FILE.svg|-");
}

int RunBoot(const BootRequest &request) {
  auto board = std::make_unique<sim::Board>(request.directory, request.settings);
  // Stored in boot flash before power-on, so the firmware reads it on its first boot.
  if (request.storeTestRequestWord) board->bootFlash->Write32(TEST_REQUEST_WORD_OFFSET, request.testRequestWord);
  PrepareRam(*board, request);
  fmt::print(stderr, "bootsim: powering on board {} (board id {}, OAM plug {})\n", request.directory,
             request.settings.boardId, request.settings.oamPlug.ToString());
  return BootBoard(std::move(board), request);
}

int BootBoard(std::unique_ptr<sim::Board> board, const BootRequest &request) {
  // Declared outside the loop so flash counts, timeline phases and the progress slot carry across
  // warm restarts.
  FlashWrites writes;
  BootTimeline timeline;
  std::unique_ptr<BoardProgress> progress;
  sim::BootResult result;
  for (uint32_t resets = 0;; ++resets) {
    PowerOn(*board, request, &timeline, &progress);
    result = sim::PowerOnAndBoot(*board, DriversFor(BoardUse::kBoot));
    for (const sim::DriverLoadResult &load : result.drivers) {
      if (EFI_ERROR(load.status)) {
        fmt::print(stderr, "bootsim: driver {} failed to load (status 0x{:08X}) and was unloaded\n", load.name,
                   uint32_t(load.status));
      }
    }
    // Dropped before flash counting and reporting, so the report's output is not interleaved with
    // progress erasing.
    progress.reset();
    writes.Add(*board);
    // Any outcome other than a reset ends the loop at once; with --follow-resets 2, at most three
    // boots run.
    if (result.end.outcome != sim::RunOutcome::Reset || resets >= request.followResets) break;
    std::fflush(stdout);
    fmt::print("\nbootsim: the board resets: reset={} status=0x{:08X}; booting again (warm restart {} of {})\n",
               ResetTypeName(result.end.resetType), result.end.value, resets + 1, request.followResets);
    // WarmRestart takes ownership of the old board and returns the next one, keeping RAM and the
    // shared area.
    board = sim::WarmRestart(std::move(board));
  }

  // No selected package leaves the name empty in the report and the outcome line.
  std::string package = gSelectedPackage != nullptr ? gSelectedPackage : "";
  PrintBootReport({board.get(), result.end, package, writes});
  bool started = result.end.outcome == sim::RunOutcome::OsStarted;
  if (started) PlayOperatingSystem(*board, !request.osNoConfirm);
  // A failed dump ends the run before the timeline is written and before the outcome line is
  // printed.
  if (started && !request.dumpOs.empty() && !DumpImage(*board, request.dumpOs)) return kExitLocalFileError;
  if (!request.timeline.empty() &&
      !WriteTimeline(request.timeline, timeline.Bars(result.end.timeNs), "boot of " + request.directory)) {
    return kExitLocalFileError;
  }
  return PrintOutcome(result, *board, package);
}

}  // namespace bootsim
