// The SPI controller at 0x20008000 (the system-on-chip's controller 2),
// master, transmit side. 32-bit registers:
//   +0x00 control 0   bits 0-3 frame size - 1, bit 6 clock phase, bit 7
//                     clock polarity, bits 8-9 transfer mode (00 transmit
//                     and receive, 01 transmit only, 10 receive only),
//                     bit 11 loopback; writable only while disabled
//   +0x04 control 1   plain storage
//   +0x08 enable      0 off (flushes the FIFO, stops a transfer), 1 on
//   +0x10 select      bit n selects slave n; a transfer runs while a slave
//                     is selected and the FIFO holds data
//   +0x14 divider     serial clock = input clock / divider; writable only
//                     while disabled
//   +0x28 status      bit 0 busy (a frame is shifting out), bit 1 transmit
//                     FIFO not full, bit 2 transmit FIFO empty
//   +0x2C interrupt mask (plain storage; 0 masks everything)
//   +0x60 data        a write queues one frame in the 16-entry FIFO
// Other offsets up to 0x100 are plain storage.
//
// Frames shift out one after the other at 8 serial clocks each, following
// the board's virtual clock; a frame reaches the selected slave when it has
// shifted out, seen at the next register access (the firmware polls the
// status until the line is idle). Received data is not modelled.
//
// Refused (listed in Refused(), the request has no effect): data written
// while disabled or into a full FIFO, control 0 or the divider written while
// enabled, a transfer with a frame size other than 8 bits, a zero divider,
// loopback on or receive-only mode, frames for a slave with nothing
// connected. Disabling or deselecting during a transfer drops what was not
// sent; that is listed too.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Core/VirtualClock.h"
#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kSpiControllerBase = 0x20008000u;
constexpr uint32_t kSpiControllerSize = 0x100u;
constexpr uint32_t kSpiInputClockHz = 144000000u;

enum SpiRegister : uint32_t {
  kSpiRegControl0 = 0x00,
  kSpiRegControl1 = 0x04,
  kSpiRegEnable = 0x08,
  kSpiRegSelect = 0x10,
  kSpiRegDivider = 0x14,
  kSpiRegStatus = 0x28,
  kSpiRegInterruptMask = 0x2C,
  kSpiRegData = 0x60,
};

constexpr uint32_t kSpiStatusBusy = 1u << 0;
constexpr uint32_t kSpiStatusNotFull = 1u << 1;
constexpr uint32_t kSpiStatusEmpty = 1u << 2;

// A device on one of the controller's select lines.
class SpiSlave {
 public:
  virtual ~SpiSlave() = default;
  virtual void Receive(uint8_t byte) = 0;
};

class SpiController : public MmioDevice {
 public:
  static constexpr unsigned kFifoDepth = 16;
  static constexpr unsigned kSlaveLines = 4;

  explicit SpiController(VirtualClock &clock, uint32_t inputClockHz = kSpiInputClockHz);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  void ConnectSlave(unsigned line, SpiSlave *slave);

  // Fault injection: the controller hangs. Nothing shifts out and the busy
  // bit stays set until the fault is cleared.
  void SetStuckBusy(bool stuck) { stuckBusy_ = stuck; }

  // Back to the reset state (FIFO empty, disabled, nothing selected).
  void Reset();

  uint32_t Register(uint32_t offset) const { return registers_[offset / 4]; }
  uint64_t FramesSent() const { return framesSent_; }
  uint64_t Transfers() const { return transfers_; }
  uint64_t StatusReads() const { return statusReads_; }
  // With tracing on, the number of frames each transfer sent: a transfer
  // starts when frames begin to shift out after the line was idle and ends
  // when the FIFO runs dry or the slave is deselected.
  void SetTracing(bool on) { tracing_ = on; }
  const std::vector<uint32_t> &TransferSizes() const { return transferSizes_; }
  void ClearTrace() { transferSizes_.clear(); }
  const std::vector<std::string> &Refused() const { return refused_; }

 private:
  uint32_t &Reg(uint32_t offset) { return registers_[offset / 4]; }
  bool Enabled() const { return (registers_[kSpiRegEnable / 4] & 1u) != 0; }
  uint32_t Select() const { return registers_[kSpiRegSelect / 4]; }
  // Moves the shift register on to the board's clock.
  void Progress();
  // Starts shifting when the line is idle and the controller may send.
  void TryStart();
  bool TransferAllowed();
  void Deliver(uint8_t byte);
  void EndTransfer();
  void DropPending(const char *why);
  void Refuse(const std::string &why);
  uint32_t Status();
  // Time one frame takes at the divider set: 8 serial clocks.
  uint64_t FrameNs() const;

  VirtualClock &clock_;
  uint32_t inputClockHz_;
  std::vector<uint32_t> registers_;
  SpiSlave *slaves_[kSlaveLines] = {};

  std::deque<uint8_t> fifo_;
  bool shifting_ = false;
  uint8_t shiftByte_ = 0;
  uint64_t shiftDoneNs_ = 0;
  uint32_t transferSelect_ = 0;
  uint32_t transferFrames_ = 0;
  bool inTransfer_ = false;
  bool stuckBusy_ = false;

  uint64_t framesSent_ = 0;
  uint64_t transfers_ = 0;
  uint64_t statusReads_ = 0;
  bool tracing_ = false;
  std::vector<uint32_t> transferSizes_;
  std::vector<std::string> refused_;
};

}  // namespace sim
