// A progress line for long firmware work (a put or get of a large file, an
// apply, a fetch, a boot streaming a large package): one line on stderr,
// redrawn from a board timer as the board's time goes on, with the bytes
// moved so far through the card (or the network) and the board time. Only on a terminal: when stderr is not
// one, nothing is shown and no timer is made, so scripted runs and their
// board timing stay exactly as without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "Board/Board.h"

#include <Uefi/UefiSpec.h>

namespace bootsim {

class BoardProgress {
 public:
  // what: the work ("put cfcard:/a.bin"); bytes: what has moved so far (by
  // default the bytes read from and programmed into the card since now).
  BoardProgress(sim::Board &board, std::string what, std::function<uint64_t()> bytes = nullptr);
  ~BoardProgress();
  BoardProgress(const BoardProgress &) = delete;
  BoardProgress &operator=(const BoardProgress &) = delete;

  // Takes the line off the terminal before other output (the console);
  // the next tick draws it again.
  void Erase();

 private:
  static VOID EFIAPI Tick(EFI_EVENT event, VOID *context);
  void Draw();

  sim::Board &board_;
  std::string what_;
  std::function<uint64_t()> bytes_;
  EFI_EVENT timer_ = nullptr;
  bool shown_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds firstShown_;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace bootsim
