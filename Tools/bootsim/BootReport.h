// The board report bootsim prints before a boot's outcome line: what
// started (or that every source failed), the search array with its error
// bytes, the status LEDs over the run, the boot record's version-back state and how many
// flash program operations hit each area.
#pragma once

#include <cstdint>
#include <string>

#include "Board/Board.h"
#include "Core/RunControl.h"

namespace bootsim {

// Program operations per boot flash area over the whole run.
struct FlashWrites {
  uint64_t bootRecord = 0;
  uint64_t extBios = 0;
  uint64_t baseBios = 0;
  void Add(const sim::Board &board);  // the board's counters so far
};

struct BootReportInput {
  const sim::Board *board = nullptr;
  sim::RunEnd end;
  std::string package;  // the package started (os-started)
  FlashWrites writes;
};

void PrintBootReport(const BootReportInput &input);

}  // namespace bootsim
