/*
 * Powers a simulated board on for the storage commands, and opens board directories for the
 * commands. The constructor sets the NAND chip's write-protect line before any storage driver
 * runs, so the drivers see it when they mount the card. It then looks up the kvfs protocol they
 * installed; kvfs_ stays null if none was found. The destructor stops the card only when that
 * lookup found it. The two open helpers differ in whether a missing board directory may be made,
 * and both print their failure to stderr.
 */
#include "StorageBoard.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "Board/BoardDirectory.h"
#include "Devices/ConsoleUart.h"
#include "Devices/Nand/NandChip.h"

#include <Library/KvfsLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "BoardDrivers.h"

namespace bootsim {

StorageBoard::StorageBoard(const std::string &directory, const sim::BoardSettings &settings, Card card)
    : board_(directory, settings) {
  board_.nandChip->SetWriteProtect(card == Card::kWriteProtected);
  for (const sim::DriverImage &driver : DriversFor(BoardUse::kStorage)) {
    driver.entry(board_.core.CreateImageHandle(driver.name), board_.core.SystemTable());
  }
  gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, reinterpret_cast<VOID **>(&kvfs_));
}

StorageBoard::~StorageBoard() {
  // Power off cleanly: everything written is flushed to the chip.
  if (kvfs_ != nullptr) KvfsStopCfcard();
}

std::string StorageBoard::Console() const { return board_.consoleUart->Text(); }

bool OpenExistingBoard(const std::string &directory, sim::BoardSettings *settings) {
  struct stat st;
  // The settings file is checked first so that a missing board is reported rather than created by
  // OpenOrCreateBoardDirectory.
  if (::stat(sim::BoardFilePath(directory, sim::kBoardSettingsFile).c_str(), &st) != 0) {
    fmt::print(stderr, "bootsim: no board in {} (make one with: bootsim new {})\n", directory, directory);
    return false;
  }
  std::string error;
  if (!sim::OpenOrCreateBoardDirectory(directory, settings, &error)) {
    fmt::print(stderr, "bootsim: {}\n", error);
    return false;
  }
  return true;
}

bool OpenOrCreateBoard(const std::string &directory, sim::BoardSettings *settings) {
  std::string error;
  bool created = false;
  if (!sim::OpenOrCreateBoardDirectory(directory, settings, &error, &created)) {
    fmt::print(stderr, "bootsim: {}\n", error);
    return false;
  }
  if (created) fmt::print(stderr, "bootsim: creating a fresh board in {}\n", directory);
  return true;
}

}  // namespace bootsim
