/*
 * Returns the 16-bit value the device was built with or given by SetValue, sliced into the byte
 * lane that the offset and width select.
 */
#include "Devices/BoardSlotRegister.h"

namespace sim {

uint32_t BoardSlotRegister::Read(uint32_t offset, unsigned width) {
  ++reads_;
  uint32_t shift = (offset % 4) * 8;
  // Byte lane: shift is the offset's position within the 32-bit word, and the mask keeps width
  // bytes. For value 0x1234, offset 1 and width 1, shift is 8 and the read returns 0x12. A width
  // of 4 or more returns the whole word, whose top half is 0.
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return (uint32_t(value_) >> shift) & mask;
}

void BoardSlotRegister::Write(uint32_t, unsigned, uint32_t) { ++ignoredWrites_; }

}  // namespace sim
