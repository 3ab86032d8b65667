#include "Board/HardwareVersion.h"

namespace sim {
namespace {

constexpr unsigned kVersionBits = 5;

// Strap line of version bit 0; bit n is on the line n below it.
unsigned TopLine(uint16_t boardId) { return boardId == 1452 || boardId == 1460 || boardId == 1466 ? 11 : 10; }

}  // namespace

uint32_t HardwareVersionOf(uint16_t boardId, uint32_t straps) {
  uint32_t version = 0;
  for (unsigned bit = 0; bit < kVersionBits; ++bit) version |= ((straps >> (TopLine(boardId) - bit)) & 1u) << bit;
  return version;
}

uint32_t StrapsWithHardwareVersion(uint16_t boardId, uint32_t straps, uint32_t version) {
  for (unsigned bit = 0; bit < kVersionBits; ++bit) {
    uint32_t line = 1u << (TopLine(boardId) - bit);
    straps = (version >> bit & 1u) ? straps | line : straps & ~line;
  }
  return straps;
}

}  // namespace sim
