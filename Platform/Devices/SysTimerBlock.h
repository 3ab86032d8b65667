// One timer of the system-on-chip at 0x20009000, clocked at 144 MHz:
//   +0x00 load           count per period
//   +0x04 value          current count (a write restarts the count)
//   +0x10 control        bit 7 enable, bit 6 periodic, bit 5 interrupt enable
//   +0x14 interrupt clear  write 1: the pending interrupt is cleared
// While enabled with its interrupt on, it raises its interrupt source on
// the interrupt controller once per load / 144 MHz of board time (through
// a timer of the firmware core on the virtual clock). Every register write
// is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/FirmwareCore.h"
#include "Devices/InterruptController.h"
#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kSysTimerBase = 0x20009000u;
constexpr uint32_t kSysTimerSize = 0x100u;
constexpr uint32_t kSysTimerInterruptSource = 40;
constexpr uint64_t kSysTimerClockHz = 144'000'000;

class SysTimerBlock : public MmioDevice {
 public:
  enum : uint32_t { kLoad = 0x00, kValue = 0x04, kControl = 0x10, kInterruptClear = 0x14 };
  static constexpr uint32_t kRunning = 0xE0;

  struct Write {
    uint32_t offset;
    uint32_t value;
  };

  SysTimerBlock(FirmwareCore &core, InterruptController &interrupts);
  ~SysTimerBlock() override;

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  bool Running() const { return (control_ & kRunning) == kRunning && load_ != 0; }
  uint32_t Load() const { return load_; }
  // Board time between two interrupts at the current load.
  uint64_t PeriodNs() const;
  const std::vector<struct Write> &Writes() const { return writes_; }
  uint64_t Interrupts() const { return raised_; }
  uint64_t Cleared() const { return cleared_; }
  bool Pending() const { return pending_; }

 private:
  static void EFIAPI OnTick(EFI_EVENT event, void *context);
  void Rearm();

  FirmwareCore &core_;
  InterruptController &interrupts_;
  uint32_t load_ = 0;
  uint32_t control_ = 0;
  bool pending_ = false;
  EFI_EVENT tick_ = nullptr;
  std::vector<struct Write> writes_;
  uint64_t raised_ = 0;
  uint64_t cleared_ = 0;
};

}  // namespace sim
