/*
 * Keeps the system control block as a flat array of 32-bit words, with helpers that pack and
 * unpack the PLL field layout and turn a register value into a frequency. The constructor seeds
 * the PLL and counter clock registers with their defaults, and bus accesses and the typed setters
 * then work on the same words.
 */
#include "Devices/SysCtrl.h"

#include <stdexcept>

namespace sim {

uint32_t EncodePll(const PllSettings &pll) {
  // Each field is masked to its width before it is shifted, so an oversized value loses its high
  // bits instead of spilling into the next field.
  return (pll.refdiv & 0x3Fu) | ((pll.fbdiv & 0xFFFu) << 6) | ((pll.postdiv1 & 0x7u) << 18) |
         ((pll.postdiv2 & 0x7u) << 21);
}

PllSettings DecodePll(uint32_t value) {
  PllSettings pll;
  pll.refdiv = value & 0x3Fu;
  pll.fbdiv = (value >> 6) & 0xFFFu;
  pll.postdiv1 = (value >> 18) & 0x7u;
  pll.postdiv2 = (value >> 21) & 0x7u;
  return pll;
}

uint64_t PllFrequencyHz(uint32_t value) {
  PllSettings pll = DecodePll(value);
  uint32_t divider = pll.refdiv * pll.postdiv1 * pll.postdiv2;
  if (divider == 0) return 0;
  // The default PLL (FBDIV 40, all dividers 1) gives 40 x 25 / 1 = 1000, so 1000000000 Hz; the
  // quotient is cut to whole MHz before it is scaled.
  return uint64_t(pll.fbdiv * 25u / divider) * 1000000u;
}

uint64_t CounterClockHz(uint32_t value) {
  PllSettings pll = DecodePll(value);
  uint64_t refdiv = pll.refdiv == 0 ? 1 : pll.refdiv;
  // The default counter clock (FBDIV 16, REFDIV 1) gives 25000000 x 16 / 4 = 100000000 Hz.
  return 25000000u * uint64_t(pll.fbdiv) / (4 * refdiv);
}

SysCtrl::SysCtrl() : registers_(kSysCtrlSize / 4, 0) {
  SetPllRegister(kDefaultPll);
  SetCounterClockRegister(kDefaultCounterClock);
}

uint32_t SysCtrl::Register(uint32_t offset) const {
  if (offset % 4 != 0 || offset >= kSysCtrlSize) throw std::out_of_range("system control: bad register offset");
  return registers_[offset / 4];
}

void SysCtrl::SetRegister(uint32_t offset, uint32_t value) {
  if (offset % 4 != 0 || offset >= kSysCtrlSize) throw std::out_of_range("system control: bad register offset");
  registers_[offset / 4] = value;
}

// Narrow accesses read or replace their lanes of the 32-bit register.
uint32_t SysCtrl::Read(uint32_t offset, unsigned width) {
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return (registers_[offset / 4] >> shift) & mask;
}

void SysCtrl::Write(uint32_t offset, unsigned width, uint32_t value) {
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  uint32_t &reg = registers_[offset / 4];
  // A 1-byte write of 0xAB at offset 0x21 uses shift 8 and mask 0xFF, so only bits 8-15 of the
  // register at 0x20 change.
  reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
}

}  // namespace sim
