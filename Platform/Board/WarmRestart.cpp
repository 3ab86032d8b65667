/*
 * Carries two fixed RAM ranges from an old Board to a new one built on the same directory and
 * settings. It copies the ranges out and notes the directory, settings and clock time, then
 * destroys the old board. It then builds the new board, advances its clock by the old reading and
 * writes the saved bytes back into the same addresses.
 */
#include "Board/WarmRestart.h"

#include <cstring>
#include <string>
#include <vector>

namespace sim {
namespace {

// The RAM a warm restart keeps: result words and console log, shared area.
struct KeptArea {
  uint32_t base;
  uint32_t size;
};
constexpr KeptArea mKeptAreas[] = {{0x2FF00000u, 0x00100000u}, {0xBFFFE000u, 0x00002000u}};

}  // namespace

std::unique_ptr<Board> WarmRestart(std::unique_ptr<Board> board) {
  std::vector<std::vector<uint8_t>> kept;
  for (const KeptArea &area : mKeptAreas) {
    // The bytes are copied into vectors here, because the mapping belongs to the old board's
    // memory, which dies at reset.
    const uint8_t *bytes = board->memory.Map(area.base, area.size);
    kept.emplace_back(bytes, bytes + area.size);
  }
  std::string directory = board->Directory();
  BoardSettings settings = board->Settings();
  uint64_t nowNs = board->clock.NowNs();
  // Nothing of the old board is used after this point; everything needed was copied out above.
  board.reset();
  auto restarted = std::make_unique<Board>(directory, settings);
  restarted->clock.Advance(nowNs);
  for (size_t i = 0; i < kept.size(); ++i) {
    std::memcpy(restarted->memory.Map(mKeptAreas[i].base, mKeptAreas[i].size), kept[i].data(), kept[i].size());
  }
  return restarted;
}

}  // namespace sim
