// One I2C controller of the system-on-chip (bus 0 at 0x20004000, bus 1 at
// 0x20005000), master only. 32-bit registers:
//   +0x04 target      bits 0-9 the device address; writing it makes the
//                     next command begin with a (repeated) start
//   +0x10 data        write: a byte value 0-255 queues that byte for
//                     transmission, 0x100 queues one read; read: the next
//                     received byte (0 when nothing was received)
//   +0x74 transmit FIFO level (commands not yet on the bus), bits 0-3
//   +0x78 receive FIFO level (bytes received, not yet read), bits 0-3
// Other offsets up to 0x100 are plain storage.
//
// Commands go out one after the other at one byte time each (nine clocks
// at the bus rate), following the board's virtual clock and seen at the
// next register access. Both FIFOs hold 8 entries: a command written into
// a full transmit FIFO is dropped, and a byte received while the receive
// FIFO is full is lost; both are counted. A command for an address with no
// device on the bus is not acknowledged: a write goes nowhere and a read
// brings no byte.
//
// Fault injection: a stuck transmit FIFO never drains (its level stays),
// a stuck receive FIFO never shows what was received (its level reads 0).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "Core/VirtualClock.h"
#include "Devices/I2c/I2cTarget.h"
#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kI2cBus0Base = 0x20004000u;
constexpr uint32_t kI2cBus1Base = 0x20005000u;
constexpr uint32_t kI2cControllerSize = 0x100u;
constexpr uint32_t kI2cFastModeHz = 400000u;

enum I2cRegister : uint32_t {
  kI2cRegTarget = 0x04,
  kI2cRegData = 0x10,
  kI2cRegTxLevel = 0x74,
  kI2cRegRxLevel = 0x78,
};

constexpr uint32_t kI2cTargetAddressMask = 0x3FFu;
constexpr uint32_t kI2cReadCommand = 0x100u;

class I2cController : public MmioDevice {
 public:
  static constexpr unsigned kFifoDepth = 8;

  explicit I2cController(VirtualClock &clock, uint32_t busHz = kI2cFastModeHz);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  // The device answering at a 7-bit address; nullptr removes it.
  void Attach(uint8_t address, I2cTarget *target);

  enum class Fault { None, StuckTransmitFifo, StuckReceiveFifo };
  void SetFault(Fault fault) { fault_ = fault; }

  uint32_t Register(uint32_t offset) const { return registers_[offset / 4]; }
  // Counters.
  uint64_t BytesWritten() const { return bytesWritten_; }
  uint64_t BytesRead() const { return bytesRead_; }
  uint64_t Starts() const { return starts_; }
  uint64_t Unacknowledged() const { return unacknowledged_; }
  uint64_t TransmitOverflows() const { return transmitOverflows_; }
  uint64_t ReceiveOverflows() const { return receiveOverflows_; }
  // Most reads that were queued or in the receive FIFO at one time.
  unsigned MaxReadsOutstanding() const { return maxReadsOutstanding_; }

 private:
  struct Command {
    uint16_t value;    // a byte, or kI2cReadCommand
    uint16_t address;  // the target when the command was queued
    bool start;        // the target register was written before it
  };

  // Moves the bus on to the board's clock.
  void Progress();
  void Execute(const Command &command);
  uint64_t ByteNs() const;
  unsigned ReadsOutstanding() const;

  VirtualClock &clock_;
  uint32_t busHz_;
  std::vector<uint32_t> registers_;
  std::map<uint16_t, I2cTarget *> targets_;
  std::deque<Command> transmit_;
  std::deque<uint8_t> receive_;
  uint64_t headDoneNs_ = 0;  // when the command at the head of the FIFO is done
  bool startPending_ = true;
  Fault fault_ = Fault::None;

  uint64_t bytesWritten_ = 0;
  uint64_t bytesRead_ = 0;
  uint64_t starts_ = 0;
  uint64_t unacknowledged_ = 0;
  uint64_t transmitOverflows_ = 0;
  uint64_t receiveOverflows_ = 0;
  unsigned maxReadsOutstanding_ = 0;
};

}  // namespace sim
