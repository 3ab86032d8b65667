// The board as a whole across resets: what a warm reset keeps and what
// only a power-on (a new Board) clears.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Board/Board.h"

namespace sim {
namespace {

// Board RAM words of different areas: result words, the OS image area,
// the package buffer and the shared area.
const uint32_t kRamWords[] = {0x2FF00890u, 0x2FF008A0u, 0x80900000u, 0x92000000u, 0xBFFFFF98u};

TEST(BoardTest, RamSurvivesAWarmResetButNotAPowerOn) {
  auto board = std::make_unique<Board>();
  for (uint32_t address : kRamWords) board->memory.Write32(address, address ^ 0xDEADBEEFu);
  board->WarmReset();
  for (uint32_t address : kRamWords) EXPECT_EQ(board->memory.Read32(address), address ^ 0xDEADBEEFu) << address;

  board = std::make_unique<Board>();
  for (uint32_t address : kRamWords) EXPECT_EQ(board->memory.Read32(address), 0u) << address;
}

}  // namespace
}  // namespace sim
