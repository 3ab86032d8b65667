#include "Devices/FreeRunningCounter.h"

#include <cstdio>

namespace sim {

FreeRunningCounter::FreeRunningCounter(VirtualClock &clock, const SysCtrl &sysCtrl, const MmioBus &bus)
    : clock_(clock), sysCtrl_(sysCtrl), bus_(bus), lastNs_(clock.NowNs()) {}

// Whole seconds and the rest are multiplied separately so that neither
// product overflows 64 bits for any rate the register can give.
void FreeRunningCounter::CatchUp() {
  uint64_t now = clock_.NowNs();
  uint64_t elapsed = now - lastNs_;
  lastNs_ = now;
  uint64_t hz = sysCtrl_.CounterHz();
  if (hz == 0) return;
  ticks_ += (elapsed / 1000000000u) * hz;
  uint64_t fraction = remainder_ + (elapsed % 1000000000u) * hz;
  ticks_ += fraction / 1000000000u;
  remainder_ = fraction % 1000000000u;
}

uint64_t FreeRunningCounter::Ticks() {
  CatchUp();
  return ticks_;
}

void FreeRunningCounter::SetTicks(uint64_t ticks) {
  CatchUp();
  ticks_ = ticks;
  remainder_ = 0;
}

uint32_t FreeRunningCounter::Read(uint32_t offset, unsigned width) {
  if (offset < 4) {
    // Only a read right after the previous one is polling: the first read
    // of a wait (the one it counts from) costs the access alone.
    bool polling = lowReads_ > 0 && bus_.AccessCount() == lastLowReadAccess_ + 1;
    if (polling && readStepNs_ != 0) clock_.Advance(readStepNs_);
    ++lowReads_;
    lastLowReadAccess_ = bus_.AccessCount();
  } else {
    ++highReads_;
  }
  CatchUp();
  uint64_t shift = uint64_t(offset) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return uint32_t(ticks_ >> shift) & mask;
}

void FreeRunningCounter::Write(uint32_t offset, unsigned width, uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof(text), "write of 0x%X to the read-only counter at +0x%X", value, offset);
  refused_.push_back(text);
}

}  // namespace sim
