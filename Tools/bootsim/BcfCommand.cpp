/*
 * Prints the bcf.txt the firmware would write, leaving the card's own copy alone. It opens an
 * existing board with the card writable, has FlashRecToBcf write into a scratch file on the RAM
 * device, reads that file back and prints its text up to the first NUL. Both failure paths print
 * the board's console after the message, so the firmware's own output shows why.
 */
#include "BcfCommand.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>

#include "ExitCodes.h"
#include "StorageBoard.h"

namespace bootsim {
namespace {

// Written on the board's RAM device, so the card keeps its own bcf.txt.
constexpr const char *mScratchPath = "mfs:/bcf.txt";

}  // namespace

int RunBcfCommand(const std::string &directory) {
  sim::BoardSettings settings;
  if (!OpenExistingBoard(directory, &settings)) return kExitBoardError;
  StorageBoard board(directory, settings, StorageBoard::Card::kWritable);
  INT32 kind = 0;
  // FileRecreate sets kind for the scratch device; FlashRecToBcf and FileClose take the same kind
  // and descriptor.
  INT32 fd = FileRecreate(&kind, mScratchPath);
  if (fd < 0) {
    fmt::print(stderr, "bootsim: the board's RAM device refused {}\n{}", mScratchPath, board.Console());
    return kExitBoardRefused;
  }
  FlashRecToBcf(kind, fd);
  FileClose(kind, fd);
  // The extra byte stays NUL past the BCF_FILE_SIZE bytes read.
  std::vector<char> text(BCF_FILE_SIZE + 1, '\0');
  UINT32 size = 0;
  FileReadAll(mScratchPath, text.data(), BCF_FILE_SIZE, &size);
  // Any length other than the full padded size counts as no file written.
  if (size != BCF_FILE_SIZE) {
    fmt::print(stderr, "bootsim: FlashRecToBcf wrote no file (the boot record cannot be read)\n{}", board.Console());
    return kExitBoardRefused;
  }
  // strnlen stops at the first NUL, which drops the padding.
  fmt::print("{}", std::string(text.data(), strnlen(text.data(), BCF_FILE_SIZE)));
  return kExitDone;
}

void AddBcfCommand(tools::ToolCommandLine *commandLine, std::string *directory) {
  CLI::App *bcf = commandLine->AddCommand(
      "bcf", "print the bcf.txt the firmware writes from the boot record",
      "Runs the firmware's FlashRecToBcf on the board's boot record and prints\n"
      "the file it writes: the lines system-software:, saved-configuration:,\n"
      "paf: and patch:, each with four spaces, the working set's path and the\n"
      "line end \"\\n\\r\" (the file is padded with NUL bytes to 5120 bytes; the\n"
      "padding is not printed). The card's own bcf.txt is not touched.\n"
      "Exit status: 0 done, 1 the boot record cannot be read, 70 board\n"
      "directory error.\n");
  bcf->add_option("DIR", *directory, "the board directory")->required();
}

}  // namespace bootsim
