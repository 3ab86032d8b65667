// The free-running counter at 0x1A000200: 64 bits, low word at +0, high
// word at +4, read-only. It counts from power-on at the rate the counter
// clock register of the system control block gives (SysCtrl::CounterHz),
// following the board's virtual clock. The time since the last read is
// counted at the rate set when the counter is read next.
//
// Polling cost: firmware waits spin on the low word, and at one bus access
// (50 ns) per read a 10 µs wait would take some two hundred reads. A read
// of the low word that follows the previous one with no other register
// access between them therefore moves the board's clock on by ReadStepNs
// (1 µs by default) before the count is taken; the first read of a wait
// costs the access alone. A wait still
// lasts at least its time and overshoots it by less than one step and one
// access; SetReadStepNs(0) gives exact timing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/VirtualClock.h"
#include "Devices/SysCtrl.h"
#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kFreeRunningCounterBase = 0x1A000200u;
constexpr uint32_t kFreeRunningCounterSize = 8;

class FreeRunningCounter : public MmioDevice {
 public:
  static constexpr uint64_t kDefaultReadStepNs = 1000;

  // Bus: the bus the counter is mapped on (its access count tells polling).
  FreeRunningCounter(VirtualClock &clock, const SysCtrl &sysCtrl, const MmioBus &bus);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  // The count now (brought up to the board's clock).
  uint64_t Ticks();
  // Sets the count, e.g. just below a turn of the low word.
  void SetTicks(uint64_t ticks);

  void SetReadStepNs(uint64_t ns) { readStepNs_ = ns; }
  uint64_t ReadStepNs() const { return readStepNs_; }

  uint64_t LowWordReads() const { return lowReads_; }
  uint64_t HighWordReads() const { return highReads_; }
  // Writes are refused (the counter is read-only) and listed here.
  const std::vector<std::string> &Refused() const { return refused_; }

 private:
  void CatchUp();

  VirtualClock &clock_;
  const SysCtrl &sysCtrl_;
  const MmioBus &bus_;
  uint64_t ticks_ = 0;
  uint64_t lastNs_ = 0;
  uint64_t remainder_ = 0;  // tick fractions carried over, in units of 1/1e9 tick
  uint64_t readStepNs_ = kDefaultReadStepNs;
  uint64_t lastLowReadAccess_ = 0;
  uint64_t lowReads_ = 0;
  uint64_t highReads_ = 0;
  std::vector<std::string> refused_;
};

}  // namespace sim
