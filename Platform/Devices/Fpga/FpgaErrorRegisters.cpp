/*
 * Keeps eight 32-bit words behind the error and reset registers and refuses writes to the status
 * word. After each write it times reset pulses by watching the reset A and B words.
 */
#include "Devices/Fpga/FpgaErrorRegisters.h"

#include <algorithm>
#include <cstdio>

namespace sim {

FpgaErrorRegisters::FpgaErrorRegisters(VirtualClock &clock)
    : clock_(clock), registers_(kFpgaErrorRegistersSize / 4, 0) {}

void FpgaErrorRegisters::SetMultiEccError(bool on) {
  uint32_t &status = registers_[kFpgaRegErrorStatus / 4];
  status = on ? status | kFpgaMultiEccError : status & ~kFpgaMultiEccError;
}

uint32_t FpgaErrorRegisters::Read(uint32_t offset, unsigned width) {
  uint32_t shift = (offset % 4) * 8;
  // Width 2 at offset 2 gives shift 16 and mask 0xFFFF, the upper half of the word.
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return (registers_[offset / 4] >> shift) & mask;
}

void FpgaErrorRegisters::Track(Pulse &pulse, uint32_t value) {
  uint32_t field = value & pulse.bits;
  // A pulse starts only when every watched bit is set and ends only when all are clear; partial
  // writes in between change nothing. Writing 0xF0 to reset A at 100 ns and then 0x00 at 350 ns
  // counts one pulse of 250 ns.
  if (field == pulse.bits && !pulse.raised) {
    pulse.raised = true;
    pulse.raisedNs = clock_.NowNs();
  } else if (field == 0 && pulse.raised) {
    pulse.raised = false;
    ++pulse.count;
    pulse.shortestNs = std::min(pulse.shortestNs, clock_.NowNs() - pulse.raisedNs);
  }
}

void FpgaErrorRegisters::Write(uint32_t offset, unsigned width, uint32_t value) {
  uint32_t word = offset & ~3u;
  if (word == kFpgaRegErrorStatus) {
    char text[96];
    std::snprintf(text, sizeof(text), "write of 0x%X to the read-only error status", value);
    refused_.push_back(text);
    return;
  }
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  uint32_t &reg = registers_[word / 4];
  reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
  if (word == kFpgaRegResetA) Track(pulseA_, reg);
  if (word == kFpgaRegResetB) Track(pulseB_, reg);
}

}  // namespace sim
