/*
 * Models one periodic timer as a register file backed by a periodic event of the firmware core.
 * Writes to load, value or control re-arm or cancel that event. Each firing marks the interrupt
 * pending and raises it on the interrupt controller, and a write to interrupt clear resets the
 * pending flag.
 */
#include "Devices/SysTimerBlock.h"

namespace sim {

SysTimerBlock::SysTimerBlock(FirmwareCore &core, InterruptController &interrupts)
    : core_(core), interrupts_(interrupts) {}

SysTimerBlock::~SysTimerBlock() {
  // The event is closed only while this board's core is the active one.
  if (tick_ != nullptr && FirmwareCore::Active() == &core_) core_.BootServices()->CloseEvent(tick_);
}

uint64_t SysTimerBlock::PeriodNs() const { return uint64_t(load_) * 1'000'000'000ull / kSysTimerClockHz; }

uint32_t SysTimerBlock::Read(uint32_t offset, unsigned width) {
  switch (offset) {
    case kLoad: return load_;
    case kControl: return control_;
    default: return 0;
  }
}

void SysTimerBlock::Write(uint32_t offset, unsigned width, uint32_t value) {
  writes_.push_back({offset, value});
  switch (offset) {
    case kLoad:
      load_ = value;
      // A new load takes effect at once, so the next interrupt comes one new period after this
      // write.
      if (Running()) Rearm();
      break;
    case kValue:
      if (Running()) Rearm();
      break;
    case kControl:
      control_ = value;
      Rearm();
      break;
    case kInterruptClear:
      // Only a clear that finds an interrupt pending is counted.
      if ((value & 1u) != 0 && pending_) {
        pending_ = false;
        ++cleared_;
      }
      break;
    default:
      break;
  }
}

// The core counts timers in 100 ns units: the period is rounded to them.
void SysTimerBlock::Rearm() {
  EFI_BOOT_SERVICES *bs = core_.BootServices();
  if (!Running()) {
    if (tick_ != nullptr) bs->SetTimer(tick_, TimerCancel, 0);
    return;
  }
  // The event is created once, on the first start, and is reused after that; when creation fails,
  // the timer stays silent.
  if (tick_ == nullptr &&
      bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, OnTick, this, &tick_) != EFI_SUCCESS) {
    tick_ = nullptr;
    return;
  }
  // Load 144000 gives 1000000 ns, which is 10000 units. Load 1 gives 6 ns, which rounds to 0 and
  // is raised to the minimum of 1.
  uint64_t units = (PeriodNs() + 50) / 100;
  bs->SetTimer(tick_, TimerPeriodic, units == 0 ? 1 : units);
}

void EFIAPI SysTimerBlock::OnTick(EFI_EVENT, void *context) {
  SysTimerBlock *self = static_cast<SysTimerBlock *>(context);
  // A tick that fires while the timer is not running raises nothing.
  if (!self->Running()) return;
  ++self->raised_;
  self->pending_ = true;
  self->interrupts_.Raise(kSysTimerInterruptSource);
}

}  // namespace sim
