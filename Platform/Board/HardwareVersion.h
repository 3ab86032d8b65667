// The board's hardware version: five strap lines of GPIO bank B, read in
// reverse order. Board 1452 (and its variants 1460 and 1466) has them on
// lines 11..7, the other boards on lines 10..6. It decides which clock
// chip the board carries (version 9 and above: the RTC chip).
#pragma once

#include <cstdint>

namespace sim {

uint32_t HardwareVersionOf(uint16_t boardId, uint32_t straps);

// Straps with the version's lines set, the other bits kept.
uint32_t StrapsWithHardwareVersion(uint16_t boardId, uint32_t straps, uint32_t version);

constexpr uint32_t kFirstRtcChipVersion = 9;

}  // namespace sim
