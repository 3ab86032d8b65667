/*
 * Runs the apply command. It reads the package into host memory, opens or creates the board
 * directory, copies the package into board memory at the package buffer, and runs the boot drivers
 * and then the firmware's ApplyPackage inside RunGuarded. Console echo and the progress line share
 * the terminal, so the progress line is erased before each console character and again after the
 * run. The run's outcome (returned, reset or halted) and ApplyPackage's result choose the last
 * stdout line and the exit status; on success the expanded image is hashed straight from board
 * memory.
 */
#include "ApplyCommand.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "Board/Board.h"
#include "Board/BoardDirectory.h"
#include "StorageBoard.h"
#include "Board/BootManager.h"
#include "Core/RunControl.h"
#include "Devices/ConsoleUart.h"

#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Records/SharedArea.h>

#include "BoardDrivers.h"
#include "BoardProgress.h"
#include "ExitCodes.h"
#include "ResetTypeName.h"
#include "TimeLimit.h"
#include "Sha256.h"

namespace bootsim {
namespace {

// The board memory the package is placed in (0x92000000, 128 MiB).
constexpr uint64_t mPackageBufferSize = 0x08000000u;
// As for boot: a run that would hang the board ends as halted.
constexpr uint64_t mApplyTimeLimitNs = 600ull * 1000000000ull;

// The footer of `bootsim apply --help`, passed to AddCommand.
const char mApplyDetails[] =
    "Powers the board in DIR on (a missing board directory is created, as boot\n"
    "does) with the boot's drivers loaded, sets up the shared area, places\n"
    "PACKAGE at 0x92000000 and runs the firmware's ApplyPackage on it, as a\n"
    "boot does with the package it has read (no package file is open). The\n"
    "console goes to stdout; the last line is\n"
    "  bootsim: apply=R length=N sha256=HEX time=SECONDSs\n"
    "R is ApplyPackage's result: 0 the operating-system image is expanded at\n"
    "0x80900000 (length in bytes and the SHA-256 of those bytes follow), 1 the\n"
    "RPS file fails its length or CRC check, 2 no usable RPS file, -1 any other\n"
    "failure, reset when a BIOS was rewritten or a backup upgrade began (the\n"
    "board resets: run apply again for the next boot), halted when the\n"
    "simulation had to stop the run. For R other than 0: length=0 sha256=-.\n"
    "Every apply is a power-on: RAM starts zeroed and the FPGA unconfigured\n"
    "(it gets the package's logic for this board). The boot flash and the\n"
    "card keep what the run wrote.\n"
    "Exit status: 0 apply=0, 1 apply=1, 2 or -1, 2 reset, 3 halted, 64 usage\n"
    "error, 70 board directory error, 74 package not readable or larger than\n"
    "the 128 MiB package buffer.\n";

// Each failure prints its own stderr line; the caller only maps false to kExitLocalFileError.
bool ReadPackage(const std::string &path, std::vector<uint8_t> *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fmt::print(stderr, "bootsim: cannot read {}\n", path);
    return false;
  }
  // Reads up to end of file; istreambuf_iterator takes every byte, whitespace included.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only bad() marks a read error; reaching the end of the file is the expected way out of the
  // copy.
  if (in.bad()) {
    fmt::print(stderr, "bootsim: cannot read {}\n", path);
    return false;
  }
  // A package of exactly 128 MiB still fits; the cap also keeps the size within the uint32_t the
  // caller casts it to.
  if (bytes->size() > mPackageBufferSize) {
    fmt::print(stderr, "bootsim: {} is larger than the 128 MiB package buffer\n", path);
    return false;
  }
  return true;
}

// What a run leaves for the last line; kept off the guarded frames, which a
// reset leaves without unwinding.
struct ApplyRun {
  std::vector<sim::DriverLoadResult> drivers;
  // Stays APPLY_PACKAGE_FAILED until ApplyPackage returns.
  INT32 result = APPLY_PACKAGE_FAILED;
};

}  // namespace

// Both positionals are required and are written into *request when Parse succeeds.
void AddApplyCommand(tools::ToolCommandLine *commandLine, ApplyRequest *request) {
  CLI::App *apply =
      commandLine->AddCommand("apply", "apply a package to the board as a boot does (FPGA, BIOS, OS image)",
                              mApplyDetails);
  apply->add_option("DIR", request->directory, "the board directory")->required();
  apply->add_option("PACKAGE", request->package, "the .cc package to apply")->required();
}

// The package is read before the board is opened, so an unreadable package leaves no new board
// directory behind.
int RunApplyCommand(const ApplyRequest &request) {
  std::vector<uint8_t> package;
  if (!ReadPackage(request.package, &package)) return kExitLocalFileError;
  sim::BoardSettings settings;
  if (!OpenOrCreateBoard(request.directory, &settings)) return kExitBoardError;

  sim::Board board(request.directory, settings);
  BoardProgress progress(board, "apply " + request.package);
  // Each console character first takes the progress line off the terminal, so the two never share
  // a line.
  board.consoleUart->SetEcho([&progress](char c) {
    progress.Erase();
    std::fputc(c, stdout);
  });
  board.PrepareMemoryConsoleLog(64 * 1024);
  // A run still going after 600 s of board time ends as halted, not hung.
  SetRunTimeLimit(board, mApplyTimeLimitNs);
  // Maps only as many bytes as the package has; a null result means the board has no memory there.
  uint8_t *buffer = board.memory.Map(PACKAGE_BUFFER_ADDRESS, uint32_t(package.size()));
  if (buffer == nullptr) {
    fmt::print(stderr, "bootsim: no board memory for the package\n");
    return kExitLocalFileError;
  }
  std::copy(package.begin(), package.end(), buffer);
  uint32_t length = uint32_t(package.size());

  fmt::print(stderr, "bootsim: powering on board {} (board id {}) to apply {} ({} bytes)\n", request.directory,
             settings.boardId, request.package, length);
  // Declared outside the guarded lambda, so a reset, which leaves that frame without unwinding,
  // still leaves the driver list for the report.
  ApplyRun run;
  EFI_SYSTEM_TABLE *systemTable = board.core.SystemTable();
  sim::RunEnd end = sim::RunGuarded([&] {
    // Drivers load in DriversFor order. Each entry is recorded before its entry point runs, so a
    // driver whose entry never returns is still named, with its status still EFI_SUCCESS.
    for (const sim::DriverImage &image : DriversFor(BoardUse::kBoot)) {
      run.drivers.push_back(sim::DriverLoadResult{image.name, board.core.CreateImageHandle(image.name), EFI_SUCCESS});
      sim::DriverLoadResult &load = run.drivers.back();
      load.status = image.entry(load.imageHandle, systemTable);
    }
    // What the boot flow does before it applies a package it has read.
    SharedAreaInit(SHARED_AREA_TOP);
    SelectBoardFpgaFileId();
    // Reached only after every driver entry point has returned.
    run.result = ApplyPackage(PACKAGE_BUFFER_ADDRESS, OS_IMAGE_LOAD_ADDRESS, length, FS_KIND_TFFS, -1);
  });
  progress.Erase();
  // Load failures are reported after the run, once the console output is finished.
  for (const sim::DriverLoadResult &load : run.drivers) {
    if (EFI_ERROR(load.status)) {
      fmt::print(stderr, "bootsim: driver {} failed to load (status 0x{:08X}) and was unloaded\n", load.name,
                 uint32_t(load.status));
    }
  }

  // Board time from the simulated clock, not wall time.
  double seconds = double(board.clock.NowNs()) / 1e9;
  // Puts the echoed console output out before the last line.
  std::fflush(stdout);
  switch (end.outcome) {
    case sim::RunOutcome::Returned:
      // Only a returned run whose result is APPLY_PACKAGE_DONE reports a length and a hash, taken
      // over gOsImageLength bytes from the load address.
      if (run.result == APPLY_PACKAGE_DONE) {
        const uint8_t *image = board.memory.Map(OS_IMAGE_LOAD_ADDRESS, gOsImageLength);
        fmt::print("\nbootsim: apply=0 length={} sha256={} time={:.6f}s\n", gOsImageLength,
                   Sha256Hex(image, gOsImageLength), seconds);
        return kExitApplied;
      }
      // Every other result is printed as its number and shares kExitApplyFailed.
      fmt::print("\nbootsim: apply={} length=0 sha256=- time={:.6f}s\n", run.result, seconds);
      return kExitApplyFailed;
    case sim::RunOutcome::Reset:
      // Recorded as a boot records it: the reset the firmware asked for.
      fmt::print("\nbootsim: the board resets: reset={} status=0x{:08X}\n", ResetTypeName(end.resetType), end.value);
      fmt::print("bootsim: apply=reset length=0 sha256=- time={:.6f}s\n", seconds);
      return kExitReset;
    // Every other outcome; it is described by its reason when one was given, otherwise by the
    // outcome's name.
    default:
      fmt::print("\nbootsim: run halted ({})\n", end.reason.empty() ? sim::RunOutcomeName(end.outcome) : end.reason);
      fmt::print("bootsim: apply=halted length=0 sha256=- time={:.6f}s\n", seconds);
      return kExitHalted;
  }
}

}  // namespace bootsim
