/*
 * Shows both boot record copies as FlashRecRead returns them. With set, it reads the record
 * through FlashRecGet, applies each KEY=VALUE with SetRecordField and stores it with FlashRecPut,
 * then shows both copies again. Before any firmware record call, a Board is built for the
 * directory, and UefiLibConstructor is given its system table.
 */
#include "RecordCommand.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "Board/Board.h"

#include <Library/BootupCCLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ExitCodes.h"
#include "RecordFields.h"
#include "StorageBoard.h"

namespace bootsim {
namespace {

const char mRecordDetails[] =
    "Without set, prints both copies of the boot record as the firmware reads\n"
    "them (FlashRecRead): main copy at flash offset 0x860000, backup at 0x9C0000,\n"
    "each valid or why not (erased, all zero, CRC mismatch), then its fields\n"
    "unless it is erased:\n"
    "  signal count          version-back signal and count of boot attempts\n"
    "  hid hid_started       hidden test package request and the one started\n"
    "  SET.FIELD             paths; SET working (what the boot flow starts),\n"
    "                        current (last confirmed), pre (target of a version\n"
    "                        back); FIELD startup, cfg, paf, patch\n"
    "With set, reads the record as the boot flow does (FlashRecGet: the valid\n"
    "copy, the empty default on a first configuration), changes the fields\n"
    "given as KEY=VALUE (the names above; paths up to 63 characters, numbers\n"
    "decimal or 0x hexadecimal) and stores it in both copies with the\n"
    "firmware's FlashRecPut, then prints it. Example:\n"
    "  bootsim record DIR set working.startup=cfcard:/v2.cc \\\n"
    "      pre.startup=cfcard:/v1.cc signal=1 count=2\n"
    "Exit status: 0 done, 1 the record could not be read or stored, 64 usage\n"
    "error, 70 board directory error.\n";

void PrintCopy(const char *name, UINT32 offset) {
  FlashRec record;
  std::memset(&record, 0, sizeof(record));
  INT32 result = FlashRecRead(&record, offset);
  // 0 means valid and -1 means read but invalid, in which case the reason is printed. Any other
  // status means the copy is unreadable and its fields are skipped.
  if (result != 0 && result != -1) {
    fmt::print("{} copy (flash 0x{:06X}): unreadable (status 0x{:08X})\n", name, offset, uint32_t(result));
    return;
  }
  std::string state = result == 0 ? "valid" : "invalid: " + InvalidRecordReason(record);
  fmt::print("{} copy (flash 0x{:06X}): {}\n", name, offset, state);
  // The reason string from InvalidRecordReason is compared as is. Fields of an erased copy are not
  // printed.
  if (state != "invalid: erased") fmt::print("{}", FormatRecordFields(record));
}

void PrintBothCopies() {
  PrintCopy("main", FLASHDESC_ADDR);
  PrintCopy("backup", FLASHDESC_BACK_ADDR);
}

int SetFields(const std::vector<std::string> &assignments) {
  FlashRec record;
  std::memset(&record, 0, sizeof(record));
  INT32 got = FlashRecGet(&record);
  // -1 is accepted. FlashRecGet then supplies the empty default, and the changes are applied to
  // it.
  if (got != 0 && got != -1) {
    fmt::print(stderr, "bootsim: the boot record cannot be read from the flash (status 0x{:08X}); nothing stored\n",
               uint32_t(got));
    return kExitBoardRefused;
  }
  std::string error;
  for (const std::string &assignment : assignments) {
    // The first bad assignment ends the command before FlashRecPut, so the flash keeps its old
    // record.
    if (!SetRecordField(assignment, &record, &error)) {
      std::fprintf(stderr, "bootsim: %s (see bootsim record --help)\n", error.c_str());
      return kExitUsage;
    }
  }
  if (FlashRecPut(&record) != 0) {
    fmt::print(stderr, "bootsim: the firmware could not store the boot record\n");
    // Both copies are shown even after a failure, so the flash's actual contents are visible.
    PrintBothCopies();
    return kExitBoardRefused;
  }
  PrintBothCopies();
  return kExitDone;
}

}  // namespace

int RunRecordCommand(const std::vector<std::string> &args) {
  if (args.size() > 1 && args[1] != "set") {
    std::fprintf(stderr, "bootsim: record takes DIR, then set and KEY=VALUE changes (see bootsim record --help)\n");
    return kExitUsage;
  }
  // "set" alone is rejected before the board directory is opened.
  if (args.size() == 2) {
    std::fprintf(stderr, "bootsim: record set needs KEY=VALUE changes (see bootsim record --help)\n");
    return kExitUsage;
  }
  sim::BoardSettings settings;
  if (!OpenExistingBoard(args[0], &settings)) return kExitBoardError;
  sim::Board board(args[0], settings);
  // The library must be wired to this board's system table before the FlashRec calls, which run
  // against it.
  UefiLibConstructor(nullptr, board.core.SystemTable());
  if (args.size() == 1) {
    PrintBothCopies();
    return kExitDone;
  }
  // Arguments after DIR and "set" are the assignments.
  return SetFields(std::vector<std::string>(args.begin() + 2, args.end()));
}

void AddRecordCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args) {
  CLI::App *record = commandLine->AddCommand("record", "show or change the board's boot record", mRecordDetails);
  record->add_option("DIR [set KEY=VALUE...]", *args, "the board directory, then set and the changes")->required();
}

}  // namespace bootsim
