/*
 * Models the transmit side of the SPI master on the board's virtual clock. Every register access
 * first calls Progress, which delivers each frame whose shift time has passed and moves the next
 * FIFO entry into the shift register, so the line advances only when the firmware touches a
 * register. Writes to enable, select and data call TryStart, which checks the setup through
 * TransferAllowed before shifting a frame. A transfer runs from its first frame after idle until
 * EndTransfer, which records its frame count when tracing; declined requests are appended to
 * refused_.
 */
#include "Devices/SpiController.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr uint32_t kControl0Reset = 0x7;  // 8-bit frames, transmit and receive
constexpr uint32_t kInterruptMaskReset = 0x3F;
constexpr uint32_t kFrameSizeMask = 0xF;
constexpr uint32_t kModeShift = 8;
constexpr uint32_t kModeReceiveOnly = 2;
constexpr uint32_t kLoopback = 1u << 11;

}  // namespace

SpiController::SpiController(VirtualClock &clock, uint32_t inputClockHz)
    : clock_(clock), inputClockHz_(inputClockHz), registers_(kSpiControllerSize / 4, 0) {
  // Goes through Reset so construction and a later reset leave the same register values.
  Reset();
}

void SpiController::Reset() {
  // Counters, refused_ and connected slaves survive a reset; only registers and the line state go
  // back.
  std::fill(registers_.begin(), registers_.end(), 0u);
  Reg(kSpiRegControl0) = kControl0Reset;
  Reg(kSpiRegInterruptMask) = kInterruptMaskReset;
  fifo_.clear();
  shifting_ = false;
  // Called after shifting_ is cleared so an open transfer is closed and, with tracing on,
  // recorded.
  EndTransfer();
}

void SpiController::ConnectSlave(unsigned line, SpiSlave *slave) {
  if (line < kSlaveLines) slaves_[line] = slave;
}

void SpiController::Refuse(const std::string &why) { refused_.push_back(why); }

uint32_t SpiController::Status() {
  uint32_t status = 0;
  // Computed at each read rather than stored; the stuck fault keeps busy set even with nothing
  // shifting.
  if (shifting_ || stuckBusy_) status |= kSpiStatusBusy;
  if (fifo_.size() < kFifoDepth) status |= kSpiStatusNotFull;
  if (fifo_.empty()) status |= kSpiStatusEmpty;
  return status;
}

uint32_t SpiController::Read(uint32_t offset, unsigned width) {
  // Progress first, so a status poll sees every frame finished by now.
  Progress();
  uint32_t value = 0;
  // The offset is rounded down to its word so byte reads inside status still reach the live value,
  // e.g. a one-byte read at 0x29 returns status bits 8-15.
  switch (offset & ~3u) {
    case kSpiRegStatus:
      ++statusReads_;
      value = Status();
      break;
    case kSpiRegData: value = 0; break;  // nothing is received
    default: value = registers_[offset / 4]; break;
  }
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return (value >> shift) & mask;
}

void SpiController::Write(uint32_t offset, unsigned width, uint32_t value) {
  Progress();
  char text[128];
  // Matches exact offsets only: a sub-word write inside one of these registers falls to the
  // default case and just merges bytes.
  switch (offset) {
    case kSpiRegControl0:
    case kSpiRegDivider:
      if (Enabled()) {
        std::snprintf(text, sizeof(text), "%s written (0x%X) while the controller is enabled",
                      offset == kSpiRegControl0 ? "control 0" : "clock divider", value);
        return Refuse(text);
      }
      Reg(offset) = value;
      return;
    case kSpiRegEnable:
      Reg(offset) = value;
      // Clearing bit 0 drops queued and shifting frames; setting it may start frames that were
      // queued earlier.
      if ((value & 1u) == 0) {
        DropPending("controller disabled during a transfer");
      } else {
        TryStart();
      }
      return;
    case kSpiRegSelect:
      if (value == 0 && shifting_) {
        Refuse("slave deselected while a frame was shifting out: the frame is lost");
        shifting_ = false;
      }
      // A changed select closes the running transfer, so frames sent after it count as a new
      // transfer to the new lines.
      if (value != Select()) EndTransfer();
      Reg(offset) = value;
      TryStart();
      return;
    case kSpiRegData:
      if (!Enabled()) {
        std::snprintf(text, sizeof(text), "data 0x%02X written while the controller is disabled", value & 0xFF);
        return Refuse(text);
      }
      if (fifo_.size() >= kFifoDepth) {
        std::snprintf(text, sizeof(text), "data 0x%02X written into a full transmit FIFO", value & 0xFF);
        return Refuse(text);
      }
      // Only the low byte is queued.
      fifo_.push_back(uint8_t(value));
      TryStart();
      return;
    case kSpiRegStatus:
      std::snprintf(text, sizeof(text), "write of 0x%X to the read-only status", value);
      return Refuse(text);
    default: {
      uint32_t shift = (offset % 4) * 8;
      uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
      uint32_t &reg = registers_[offset / 4];
      // E.g. a one-byte write of 0xAB at 0x05: shift 8, mask 0xFF, so only byte 1 of control 1
      // changes.
      reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
      return;
    }
  }
}

bool SpiController::TransferAllowed() {
  uint32_t control = Reg(kSpiRegControl0);
  char text[128];
  // The field holds size - 1, so 7 means 8-bit frames; only the first failing check is reported.
  if ((control & kFrameSizeMask) != 7) {
    std::snprintf(text, sizeof(text), "transfer with %u-bit frames refused: the slaves take bytes",
                  (control & kFrameSizeMask) + 1);
  } else if (Reg(kSpiRegDivider) == 0) {
    std::snprintf(text, sizeof(text), "transfer with clock divider 0 refused: the serial clock is off");
  } else if ((control & kLoopback) != 0) {
    std::snprintf(text, sizeof(text), "transfer in loopback refused: nothing would reach the slave");
  } else if (((control >> kModeShift) & 3u) == kModeReceiveOnly) {
    std::snprintf(text, sizeof(text), "transfer in receive-only mode refused: nothing is sent");
  } else {
    return true;
  }
  Refuse(text);
  return false;
}

void SpiController::TryStart() {
  if (shifting_ || stuckBusy_ || !Enabled() || Select() == 0 || fifo_.empty()) return;
  // A refused start leaves the FIFO untouched; the next enable, select or data write tries again.
  if (!TransferAllowed()) return;
  if (!inTransfer_) {
    inTransfer_ = true;
    transferFrames_ = 0;
    // Delivery goes to the lines selected when the transfer began, kept even if the register
    // changes later.
    transferSelect_ = Select();
    ++transfers_;
  }
  shiftByte_ = fifo_.front();
  fifo_.pop_front();
  shifting_ = true;
  shiftDoneNs_ = clock_.NowNs() + FrameNs();
}

uint64_t SpiController::FrameNs() const {
  uint64_t divider = registers_[kSpiRegDivider / 4] & 0xFFFF;
  // Rounded up, e.g. divider 4 at 144 MHz: 32e9 / 144e6 = 222.2, so 223 ns.
  return (8 * divider * 1000000000u + inputClockHz_ - 1) / inputClockHz_;
}

// Frames go out back to back: the next one starts when the one before it
// is done, whenever the firmware looks.
void SpiController::Progress() {
  if (!shifting_ || stuckBusy_) return;
  uint64_t now = clock_.NowNs();
  // Delivers every frame finished since the last access; each deadline is added to the previous
  // one, so frames stay back to back, e.g. with 223 ns frames an access 700 ns after the start
  // delivers three.
  while (shifting_ && now >= shiftDoneNs_) {
    Deliver(shiftByte_);
    if (fifo_.empty()) {
      shifting_ = false;
      EndTransfer();
    } else {
      shiftByte_ = fifo_.front();
      fifo_.pop_front();
      shiftDoneNs_ += FrameNs();
    }
  }
}

void SpiController::Deliver(uint8_t byte) {
  ++framesSent_;
  ++transferFrames_;
  for (unsigned line = 0; line < kSlaveLines; ++line) {
    // Every selected line gets the byte; a missing slave is reported only on a transfer's first
    // frame, not once per frame.
    if ((transferSelect_ >> line & 1u) == 0) continue;
    if (slaves_[line] != nullptr) {
      slaves_[line]->Receive(byte);
    } else if (transferFrames_ == 1) {
      char text[96];
      std::snprintf(text, sizeof(text), "frames sent to slave line %u with nothing connected", line);
      Refuse(text);
    }
  }
}

void SpiController::EndTransfer() {
  // Safe to call repeatedly: only an open transfer is recorded.
  if (!inTransfer_) return;
  if (tracing_) transferSizes_.push_back(transferFrames_);
  inTransfer_ = false;
}

void SpiController::DropPending(const char *why) {
  // The frame in the shift register counts as dropped too; with nothing dropped no entry is added.
  size_t dropped = fifo_.size() + (shifting_ ? 1 : 0);
  fifo_.clear();
  shifting_ = false;
  EndTransfer();
  if (dropped == 0) return;
  char text[128];
  std::snprintf(text, sizeof(text), "%s: %zu frames dropped", why, dropped);
  Refuse(text);
}

}  // namespace sim
