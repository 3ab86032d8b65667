/*
 * Keeps plain register words: reads extract a byte, half-word or word at the given offset, and
 * writes replace only the addressed bytes and count each access.
 */
#include "Devices/RegisterBlock.h"

namespace sim {

uint32_t RegisterBlock::Read(uint32_t offset, unsigned width) {
  uint32_t word = words_[offset / 4];
  uint32_t shift = (offset % 4) * 8;
  // Width 4 is special-cased because shifting 1u by 32 is undefined; width 2 at offset 2 reads the
  // upper half.
  uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1;
  return (word >> shift) & mask;
}

void RegisterBlock::Write(uint32_t offset, unsigned width, uint32_t value) {
  ++writes_;
  uint32_t &word = words_[offset / 4];
  uint32_t shift = (offset % 4) * 8;
  // The mask is moved to the addressed bytes, so e.g. a one-byte write at offset 1 replaces bits
  // 8-15 only.
  uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (width * 8)) - 1) << shift;
  word = (word & ~mask) | ((value << shift) & mask);
}

}  // namespace sim
