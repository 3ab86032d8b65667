// bootsim boot: power a board on and boot it, optionally following the
// resets the firmware asks for, then play the operating system's part and
// report what happened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "Board/Board.h"
#include "Board/BoardSettings.h"

namespace bootsim {

struct BootRequest {
  std::string directory;
  sim::BoardSettings settings;
  bool storeTestRequestWord = false;
  uint32_t testRequestWord = 0;
  double maxTimeSeconds = 600;
  // Options of boot alone.
  bool osNoConfirm = false;
  CLI::Option *attemptOption = nullptr;
  uint32_t attempt = 0;
  std::string resetCause;  // "W1,W2", checked by the parse
  std::vector<std::string> ramWords;  // "ADDR=VALUE", checked by the parse
  uint32_t followResets = 0;
  std::string dumpOs;
  std::string timeline;  // FILE.svg, or "-" for a table on stdout
};

// The options only boot has.
void AddBootOnlyOptions(CLI::App *boot, BootRequest *request);

int RunBoot(const BootRequest &request);

// The same on a board already powered up once (RAM as it left it): boots,
// follows resets, reports and prints the outcome line.
int BootBoard(std::unique_ptr<sim::Board> board, const BootRequest &request);

// "A,B" into two 32-bit words; "ADDR=VALUE" into an address and a word.
bool ParseWordPair(const std::string &text, char separator, uint32_t *first, uint32_t *second);

}  // namespace bootsim
