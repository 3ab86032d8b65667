// A board powered on for the storage commands: the storage drivers loaded,
// the card mounted; powered off cleanly (card flushed and unmounted) on
// destruction. The console text is kept for error reports.
//
// Commands that only look (ls, get, health) power the board on with the
// card's write-protect line asserted: the firmware mounts the card
// read-only and nothing on it changes, whatever it finds.
#pragma once

#include <string>

#include "Board/Board.h"
#include "Board/BoardSettings.h"

#include <Protocol/KvfsDriver.h>

namespace bootsim {

class StorageBoard {
 public:
  enum class Card { kWritable, kWriteProtected };
  StorageBoard(const std::string &directory, const sim::BoardSettings &settings, Card card);
  ~StorageBoard();
  StorageBoard(const StorageBoard &) = delete;
  StorageBoard &operator=(const StorageBoard &) = delete;

  // NULL when the card could not be mounted.
  KVFS_DRIVER_PROTOCOL *Kvfs() const { return kvfs_; }
  std::string Console() const;
  sim::Board &Board() { return board_; }

 private:
  sim::Board board_;
  KVFS_DRIVER_PROTOCOL *kvfs_ = nullptr;
};

// Reads the settings of the board in directory without creating one; on
// failure prints why and returns false.
bool OpenExistingBoard(const std::string &directory, sim::BoardSettings *settings);

// The same for the commands that power a board on wherever they are told
// (boot, apply): a missing board directory is made, when its parent
// exists, and stderr says so.
bool OpenOrCreateBoard(const std::string &directory, sim::BoardSettings *settings);

}  // namespace bootsim
