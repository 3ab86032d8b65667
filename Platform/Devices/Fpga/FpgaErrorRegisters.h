// The FPGA error and reset registers at 0x18020000, 32-bit:
//   +0x00 error status  bit 6: the multi-ECC error flag (set by the
//                       hardware, here by SetMultiEccError; read-only)
//   +0x0C reset A       bits 4-7 pulsed (set, then cleared) reset the logic
//                       behind them
//   +0x10 reset B       bit 1 pulsed likewise
// Other offsets up to 0x20 are plain storage (the DDR error counter at
// +0x254 is a model of its own).
//
// A pulse is counted when its bits, all set, are all cleared; the shortest
// pulse seen is kept (virtual time between the two writes). Writes to the
// status register are refused and listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/VirtualClock.h"
#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kFpgaErrorRegistersBase = 0x18020000u;
constexpr uint32_t kFpgaErrorRegistersSize = 0x20u;

enum FpgaErrorRegister : uint32_t {
  kFpgaRegErrorStatus = 0x00,
  kFpgaRegResetA = 0x0C,
  kFpgaRegResetB = 0x10,
};

constexpr uint32_t kFpgaMultiEccError = 1u << 6;
constexpr uint32_t kFpgaResetAPulseBits = 0xF0u;
constexpr uint32_t kFpgaResetBPulseBits = 0x02u;

class FpgaErrorRegisters : public MmioDevice {
 public:
  explicit FpgaErrorRegisters(VirtualClock &clock);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  void SetMultiEccError(bool on);
  uint32_t Register(uint32_t offset) const { return registers_[offset / 4]; }

  uint64_t ResetAPulses() const { return pulseA_.count; }
  uint64_t ResetBPulses() const { return pulseB_.count; }
  // Shortest pulse seen on each, in ns (UINT64_MAX before the first).
  uint64_t ShortestResetAPulseNs() const { return pulseA_.shortestNs; }
  uint64_t ShortestResetBPulseNs() const { return pulseB_.shortestNs; }
  const std::vector<std::string> &Refused() const { return refused_; }

 private:
  struct Pulse {
    uint32_t bits;
    bool raised = false;
    uint64_t raisedNs = 0;
    uint64_t count = 0;
    uint64_t shortestNs = UINT64_MAX;
  };
  void Track(Pulse &pulse, uint32_t value);

  VirtualClock &clock_;
  std::vector<uint32_t> registers_;
  Pulse pulseA_{kFpgaResetAPulseBits};
  Pulse pulseB_{kFpgaResetBPulseBits};
  std::vector<std::string> refused_;
};

}  // namespace sim
