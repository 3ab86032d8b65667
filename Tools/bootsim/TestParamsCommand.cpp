/*
 * Registers and runs bootsim test-params. The run opens an existing board, powers it on, and loads
 * the boot drivers inside a guarded run. It then finds the UET protocol and hands it the three
 * strings from the command line. Afterwards it reads the record's bytes back from the boot flash
 * and prints them as text. A run that does not return, a missing protocol or an error status all
 * end in the refused exit, with the firmware console shown.
 */
#include "TestParamsCommand.h"

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "Board/Board.h"
#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"

#include <Protocol/Uet.h>
#include <Records/BootFlashMap.h>

#include "BoardDrivers.h"
#include "ExitCodes.h"
#include "StorageBoard.h"

namespace bootsim {
namespace {

// The record's full length, as the help text states: at most 90 bytes starting at
// TEST_PARAM_RECORD_OFFSET.
constexpr uint32_t mRecordSize = 90;

// The record as text: printable characters as they are, the NUL filler
// left out.
std::string RecordText(const sim::Board &board) {
  char bytes[mRecordSize];
  board.bootFlash->Read(TEST_PARAM_RECORD_OFFSET, bytes, mRecordSize);
  std::string text;
  for (char c : bytes) {
    // NUL bytes are dropped wherever they stand, not only at the end, so the bytes
    // 'I','C','T',0,'1' read as ICT1. Printable ASCII 0x20..0x7E stays as it is, and a byte 0x1B
    // prints as \x1B.
    if (c == '\0') continue;
    text += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : fmt::format("\\x{:02X}", uint8_t(c));
  }
  return text;
}

}  // namespace

void AddTestParamsCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args) {
  CLI::App *command = commandLine->AddCommand(
      "test-params", "store the test host record (UetSetTestParameters)",
      "Powers the board on with the boot's drivers and calls UetSetTestParameters\n"
      "with HOST (the test host's dotted-decimal address, 1..19 characters),\n"
      "DIRECTORY (1..49) and FILE (1..19), as the boot manager does; the record\n"
      "\"ICT\" HOST \"*\" DIRECTORY \"*\" FILE \"*\" (at most 90 bytes, no '*' in a\n"
      "field) lands at 0x400800 of the boot flash, where the test-mode download\n"
      "(boot --oam-loopback) reads its test host. Exit status: 0 stored, 1 refused\n"
      "or not written (the firmware console is shown on stderr), 64 usage error,\n"
      "70 board directory error.\n");
  command->add_option("DIR HOST DIRECTORY FILE", *args, "board, test host, its directory and file name")
      ->expected(4)
      ->required();
}

int RunTestParamsCommand(const std::vector<std::string> &args) {
  if (args.size() != 4) {
    std::fprintf(stderr, "bootsim: test-params needs DIR HOST DIRECTORY FILE (see bootsim test-params --help)\n");
    return kExitUsage;
  }
  sim::BoardSettings settings;
  if (!OpenExistingBoard(args[0], &settings)) return kExitBoardError;
  auto board = std::make_unique<sim::Board>(args[0], settings);
  board->Activate();
  // EFI_NOT_STARTED remains when the protocol lookup fails or the run ends early, and EFI_ERROR
  // treats it as an error, so such runs count as refused below.
  EFI_STATUS status = EFI_NOT_STARTED;
  sim::RunEnd end = sim::RunGuarded([&] {
    EFI_SYSTEM_TABLE *table = board->core.SystemTable();
    for (const sim::DriverImage &image : DriversFor(BoardUse::kBoot)) {
      image.entry(board->core.CreateImageHandle(image.name), table);
    }
    UET_PROTOCOL *uet = nullptr;
    if (EFI_ERROR(table->BootServices->LocateProtocol(&gUetProtocolGuid, nullptr, reinterpret_cast<VOID **>(&uet)))) {
      return;
    }
    // The strings belong to args, which outlives the run; the const_cast only matches the
    // protocol's non-const CHAR8 parameters.
    status = uet->UetSetTestParameters(uet, const_cast<CHAR8 *>(args[1].c_str()), const_cast<CHAR8 *>(args[2].c_str()),
                                       const_cast<CHAR8 *>(args[3].c_str()));
  });
  if (end.outcome != sim::RunOutcome::Returned || EFI_ERROR(status)) {
    fmt::print(stderr, "bootsim: the board refused the test parameters (status 0x{:08X})\nbootsim: firmware console:\n{}",
               uint32_t(status), board->consoleUart->Text());
    return kExitBoardRefused;
  }
  fmt::print("bootsim: test host record at 0x{:X}: {}\n", TEST_PARAM_RECORD_OFFSET, RecordText(*board));
  return kExitDone;
}

}  // namespace bootsim
