/*
 * Registers and runs bootsim upgrade, which powers a board on, calls the UET software list
 * download, and reports its result word and the reset that follows. The run has two guarded
 * stages, each under its own time limit. First comes the download, whose console a ProgressWatch
 * echoes and turns into per-entry progress lines. Then comes an idle stage that advances the clock
 * until the armed reset ends the run or the wait runs out. With --follow-resets, a reset hands the
 * board to a warm restart and the boot command, whose exit code counts only when the upgrade
 * succeeded.
 */
#include "UpgradeCommand.h"

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "Board/Board.h"
#include "Board/BootManager.h"
#include "Board/WarmRestart.h"
#include "Devices/ConsoleUart.h"

#include <Library/NetLib.h>
#include <Protocol/Uet.h>
#include <Records/ResultWords.h>

#include "BoardDrivers.h"
#include "BootCommand.h"
#include "ExitCodes.h"
#include "ResetTypeName.h"
#include "StorageBoard.h"
#include "TimeLimit.h"

namespace bootsim {
namespace {

constexpr uint64_t mNsPerSecond = 1000000000ull;
// The upgrade itself may take this long in board time; the armed reset is
// waited for this much longer.
constexpr uint64_t mUpgradeLimitNs = 1800 * mNsPerSecond;
// 90 s of idling covers the reset that the help text says is armed 60 s after the upgrade.
constexpr uint64_t mResetWaitNs = 90 * mNsPerSecond;
// The idle loop advances the board clock 100 ms at a time.
constexpr uint64_t mIdleStepNs = 100000000ull;

const char *StageName(uint32_t stage) {
  switch (stage) {
    case UPGRADE_STAGE_ADDRESS: return "obtaining the board address";
    case UPGRADE_STAGE_LIST: return "downloading the list or an entry";
    case UPGRADE_STAGE_DELETE_PACKAGES: return "deleting the old packages on cfcard:";
    case UPGRADE_STAGE_WRITE_PACKAGE: return "writing the package to cfcard:";
    case UPGRADE_STAGE_CHECK_PACKAGE: return "checking the package";
    case UPGRADE_STAGE_BACKUP_PACKAGE: return "backing the package up to ofs1:";
    case UPGRADE_STAGE_WRITE_FILE: return "writing a file";
    case UPGRADE_STAGE_WRITE_BCF: return "writing bcf.txt";
    case UPGRADE_STAGE_DELETE_PATCHES: return "deleting the old patches on cfcard:";
    case UPGRADE_STAGE_WRITE_PATCH: return "writing the patch";
    default: return "unknown stage";
  }
}

// The low bits of the UEFI error statuses the steps pass up.
const char *StatusName(uint32_t status) {
  switch (status) {
    case 1: return " (load error)";
    case 2: return " (invalid parameter)";
    case 4: return " (bad buffer size)";
    case 7: return " (device error)";
    case 9: return " (out of resources)";
    case 14: return " (not found)";
    case 18: return " (timeout)";
    case UPGRADE_STATUS_MASK: return " (-1: the step failed)";
    default: return "";
  }
}

// The number the firmware prints after "dwCheckType is "; any value not listed, 4 included, reads
// as "file".
const char *KindName(const std::string &kind) {
  if (kind == "1") return "package";
  if (kind == "2") return "board file";
  if (kind == "3") return "patch";
  if (kind == "5") return "bcf.txt";
  return "file";
}

// Progress per listed file, from the firmware's own console lines.
struct ProgressWatch {
  std::string line;
  unsigned entry = 0;  // counted from 0, as the result word counts
  bool started = false;

  // Each console byte is echoed to stdout at once and collected. A full line, newline included, is
  // examined and then dropped.
  void Take(char c) {
    std::fputc(c, stdout);
    line += c;
    if (c != '\n') return;
    Line();
    line.clear();
  }
  void Line() {
    const std::string kind = "dwCheckType is ";
    const std::string fetched = "Download file ";
    const std::string success = " success!\n";
    // A "dwCheckType is N" line opens an entry. The first keeps entry 0 and each later one adds
    // one, so the printed number matches the result word's entry index. N is the text between the
    // prefix and the newline.
    if (line.rfind(kind, 0) == 0) {
      std::string number = line.substr(kind.size(), line.size() - kind.size() - 1);
      if (started) ++entry;
      started = true;
      fmt::print("bootsim: upgrade: entry {}: fetching a {}\n", entry, KindName(number));
    } else if (line.rfind(fetched, 0) == 0 && line.size() > fetched.size() + success.size() &&
               line.compare(line.size() - success.size(), success.size(), success) == 0) {
      // "Download file NAME success!" yields NAME; the size test above guarantees at least one
      // character between prefix and suffix.
      fmt::print("bootsim: upgrade: entry {}: fetched {}\n", entry,
                 line.substr(fetched.size(), line.size() - fetched.size() - success.size()));
    } else if (line.rfind("Download ", 0) == 0 && line.size() > 15 && line.compare(line.size() - 6, 6, " fail\n") == 0) {
      // 9 is the length of "Download ", and 15 is that plus " fail\n", so "Download a.bin fail\n"
      // yields a.bin.
      fmt::print("bootsim: upgrade: entry {}: could not fetch {}\n", entry, line.substr(9, line.size() - 15));
    }
  }
};

int Usage(const std::string &message) {
  std::fprintf(stderr, "bootsim: %s (see bootsim upgrade --help)\n", message.c_str());
  return kExitUsage;
}

}  // namespace

std::string DescribeUpgradeResult(uint32_t result) {
  if (result == 0) return "done: every listed file installed";
  // Stage in bits 31..28, entry index in bits 27..24, status in the masked low bits. Example:
  // 0x4100000E decodes as stage 0x4, entry 1, status 0x00000E (not found).
  uint32_t stage = result >> 28;
  uint32_t index = (result >> 24) & 0xF;
  uint32_t status = result & UPGRADE_STATUS_MASK;
  // A failure while obtaining the address comes before any entry, so no index is printed for it.
  bool indexed = stage != UPGRADE_STAGE_ADDRESS;
  return fmt::format("failed at stage 0x{:X} ({}){}, status 0x{:06X}{}", stage, StageName(stage),
                     indexed ? fmt::format(", entry {} (counted from 0)", index) : std::string(), status, StatusName(status));
}

void AddUpgradeCommand(tools::ToolCommandLine *commandLine, UpgradeRequest *request) {
  CLI::App *upgrade = commandLine->AddCommand(
      "upgrade", "install the software list from the software server",
      "Powers the board on with the boot's drivers and calls UetDownloadSoftwareList\n"
      "as the boot manager does: the board takes its address (DHCP), fetches\n"
      "softlist.txt and every listed file from the software server 192.168.1.10\n"
      "(lead it to a server with bootsim net DIR route=...) and installs them.\n"
      "Progress lines name each entry; the result word is decoded, then the board\n"
      "idles until the reset the firmware armed for 60 s later. The last line is\n"
      "'bootsim: upgrade=0xRESULT reset=TYPE|none time=...s' (time: when the\n"
      "upgrade returned); with --follow-resets the reset is followed into a boot\n"
      "(a warm restart) whose report and outcome line come last.\n"
      "Exit status: 0 the upgrade succeeded (with --follow-resets: the boot's exit\n"
      "status), 1 it failed, 3 the run had to be halted, 64 usage error, 70 board\n"
      "directory error.\n");
  upgrade->add_option("DIR", request->directory, "the board directory")->required();
  tools::AddNumberOption(upgrade, "--follow-resets", &request->followResets, 0, 100,
                         "after the reset, boot again with RAM kept (a warm restart), following up to N resets");
}

int RunUpgradeCommand(const UpgradeRequest &request) {
  if (request.directory.empty()) return Usage("upgrade needs DIR");
  sim::BoardSettings settings;
  if (!OpenExistingBoard(request.directory, &settings)) return kExitBoardError;
  auto board = std::make_unique<sim::Board>(request.directory, settings);
  board->PrepareMemoryConsoleLog(64 * 1024);
  ProgressWatch watch;
  // The echo is installed before power-on, so the watch sees every console byte of the run.
  board->consoleUart->SetEcho([&watch](char c) { watch.Take(c); });
  // The limit counts from the current board time, so the download gets the full 1800 s wherever
  // the clock starts.
  SetRunTimeLimit(*board, board->clock.NowNs() + mUpgradeLimitNs);
  fmt::print(stderr, "bootsim: powering on board {} for a software list upgrade\n", request.directory);

  board->Activate();
  uint32_t result = 0;
  // Tells a finished download from a run that halted, reset or found no UET protocol; result alone
  // cannot, since 0 also means success.
  bool returned = false;
  sim::RunEnd end = sim::RunGuarded([&] {
    EFI_SYSTEM_TABLE *table = board->core.SystemTable();
    for (const sim::DriverImage &image : DriversFor(BoardUse::kBoot)) image.entry(board->core.CreateImageHandle(image.name), table);
    UET_PROTOCOL *uet = nullptr;
    if (EFI_ERROR(table->BootServices->LocateProtocol(&gUetProtocolGuid, nullptr, reinterpret_cast<VOID **>(&uet)))) return;
    result = uint32_t(uet->UetDownloadSoftwareList(uet));
    returned = true;
  });
  uint64_t returnedNs = board->clock.NowNs();
  std::fflush(stdout);
  if (!returned) {
    fmt::print("bootsim: upgrade=halted reason={} time={:.6f}s\n",
               end.outcome == sim::RunOutcome::Returned ? "no-boot-protocol" : sim::RunOutcomeName(end.outcome),
               double(returnedNs) / mNsPerSecond);
    return kExitHalted;
  }
  fmt::print("bootsim: upgrade result 0x{:08X} after {:.3f} s of board time: {}\n", result,
             double(returnedNs) / mNsPerSecond, DescribeUpgradeResult(result));
  fmt::print("bootsim: result word 0x2FF00890 = 0x{:08X}\n", board->memory.Read32(UPGRADE_MARKER_WORD));

  // The boot manager has nothing more to do: the board idles until the
  // reset the upgrade armed.
  SetRunTimeLimit(*board, returnedNs + mResetWaitNs + mNsPerSecond);
  end = sim::RunGuarded([&] {
    while (board->clock.NowNs() < returnedNs + mResetWaitNs) board->clock.Advance(mIdleStepNs);
  });
  std::fflush(stdout);
  // Only a reset that ends the idle run counts. The loop finishing, or a halt, both leave reset
  // false.
  bool reset = end.outcome == sim::RunOutcome::Reset;
  if (reset) {
    fmt::print("bootsim: the board resets {:.1f} s after the upgrade: reset={}\n",
               double(board->clock.NowNs() - returnedNs) / mNsPerSecond, ResetTypeName(end.resetType));
  }
  if (reset && request.followResets > 0) {
    fmt::print("\nbootsim: booting again (warm restart 1 of {})\n", request.followResets);
    // Removes the echo so the boot's console bytes no longer pass through the upgrade's progress
    // watch.
    board->consoleUart->SetEcho(nullptr);
    BootRequest boot;
    boot.directory = request.directory;
    boot.settings = settings;
    // This reset is the first of the N to follow, so the boot may follow N-1 more.
    boot.followResets = request.followResets - 1;
    board = sim::WarmRestart(std::move(board));
    int exitCode = BootBoard(std::move(board), boot);
    // A failed upgrade stays a refused exit, whatever the boot returns.
    return result == 0 ? exitCode : kExitBoardRefused;
  }
  fmt::print("bootsim: upgrade=0x{:08X} reset={} time={:.6f}s\n", result, reset ? ResetTypeName(end.resetType) : "none",
             double(returnedNs) / mNsPerSecond);
  return result == 0 ? kExitDone : kExitBoardRefused;
}

}  // namespace bootsim
