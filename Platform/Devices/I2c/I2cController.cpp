/*
 * Emulates a memory-mapped I2C master that queues byte and read commands and plays them against
 * attached targets as the virtual clock passes. Every register access first calls Progress, which
 * executes each command whose byte time has ended. Execute sends a start to the target when the
 * target register was written before the command. It then passes on a written byte, or pulls one
 * read byte into the receive FIFO. Counters record bytes, starts, missing devices and FIFO
 * overflows.
 */
#include "Devices/I2c/I2cController.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t kClocksPerByte = 9;  // eight data bits and the acknowledge
constexpr uint32_t kLevelMask = 0xFu;

}  // namespace

I2cController::I2cController(VirtualClock &clock, uint32_t busHz)
    : clock_(clock), busHz_(busHz), registers_(kI2cControllerSize / 4, 0) {}

void I2cController::Attach(uint8_t address, I2cTarget *target) {
  if (target == nullptr) {
    targets_.erase(address);
  } else {
    targets_[address] = target;
  }
}

// Rounds nine bus clocks up to whole nanoseconds: at 400000 Hz, 9e9 / 400000 is exactly 22500 ns
// per byte.
uint64_t I2cController::ByteNs() const { return (uint64_t(kClocksPerByte) * 1000000000u + busHz_ - 1) / busHz_; }

unsigned I2cController::ReadsOutstanding() const {
  size_t queued = std::count_if(transmit_.begin(), transmit_.end(),
                                [](const Command &c) { return c.value == kI2cReadCommand; });
  // This is the sum of reads still queued and received bytes not yet taken, the figure that
  // maxReadsOutstanding_ tracks.
  return unsigned(queued + receive_.size());
}

uint32_t I2cController::Read(uint32_t offset, unsigned width) {
  Progress();
  uint32_t value = 0;
  switch (offset & ~3u) {
    case kI2cRegTxLevel: value = uint32_t(transmit_.size()) & kLevelMask; break;
    case kI2cRegRxLevel:
      value = fault_ == Fault::StuckReceiveFifo ? 0 : uint32_t(receive_.size()) & kLevelMask;
      break;
    case kI2cRegData:
      if (fault_ != Fault::StuckReceiveFifo && !receive_.empty()) {
        value = receive_.front();
        receive_.pop_front();
      }
      break;
    default: value = registers_[offset / 4]; break;
  }
  // Narrow accesses pick bytes out of the word: offset 0x79 with width 1 gives shift 8 and mask
  // 0xFF.
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return (value >> shift) & mask;
}

void I2cController::Write(uint32_t offset, unsigned width, uint32_t value) {
  Progress();
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  switch (offset & ~3u) {
    case kI2cRegTarget: {
      uint32_t &reg = registers_[kI2cRegTarget / 4];
      reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
      startPending_ = true;
      return;
    }
    case kI2cRegData: {
      if (transmit_.size() >= kFifoDepth) {
        ++transmitOverflows_;
        return;
      }
      // The head's finish time is set only when the FIFO was empty. Otherwise the new command
      // waits behind the ones already queued.
      if (transmit_.empty()) headDoneNs_ = clock_.NowNs() + ByteNs();
      // The target address is captured now, so a later write to the target register does not
      // redirect commands already queued.
      transmit_.push_back(Command{uint16_t(value & 0x1FFu), uint16_t(registers_[kI2cRegTarget / 4] & kI2cTargetAddressMask),
                                  startPending_});
      startPending_ = false;
      maxReadsOutstanding_ = std::max(maxReadsOutstanding_, ReadsOutstanding());
      return;
    }
    case kI2cRegTxLevel:
    case kI2cRegRxLevel: return;  // read-only
    default: {
      uint32_t &reg = registers_[offset / 4];
      reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
      return;
    }
  }
}

// Commands go out back to back: the next one starts when the one before it
// is done, whenever the firmware looks.
void I2cController::Progress() {
  if (fault_ == Fault::StuckTransmitFifo) return;
  uint64_t now = clock_.NowNs();
  // Finish times chain from the previous one, not from now. Three commands queued at 0 end at
  // 22500, 45000 and 67500 ns, and a register access at 50000 executes the first two together.
  while (!transmit_.empty() && now >= headDoneNs_) {
    Command command = transmit_.front();
    transmit_.pop_front();
    Execute(command);
    headDoneNs_ += ByteNs();
  }
}

void I2cController::Execute(const Command &command) {
  auto found = targets_.find(command.address);
  I2cTarget *target = found == targets_.end() ? nullptr : found->second;
  if (target == nullptr) {
    ++unacknowledged_;
    return;
  }
  if (command.start) {
    ++starts_;
    target->Start();
  }
  if (command.value != kI2cReadCommand) {
    ++bytesWritten_;
    target->WriteByte(uint8_t(command.value));
    return;
  }
  // The target is read and counted even when the receive FIFO is full, so that byte is consumed
  // and then lost.
  uint8_t byte = target->ReadByte();
  ++bytesRead_;
  if (receive_.size() >= kFifoDepth) {
    ++receiveOverflows_;
    return;
  }
  receive_.push_back(byte);
}

}  // namespace sim
