/*
 * Models the FPGA's configuration port and its register bank. A falling program line wipes the
 * logic and the stream, and bytes arriving while it is high build the stream. Reaching the
 * bitstream length either completes configuration, which loads the register defaults, or counts a
 * failure. A bus write of 1 to the start register arms the memory test, which later reads of the
 * done register count down.
 */
#include "Devices/Fpga/Fpga.h"

#include <cstdio>

namespace sim {

Fpga::Fpga(uint32_t bitstreamLength) : bitstreamLength_(bitstreamLength) {}

void Fpga::SetProgramLine(bool high) {
  // Only a high-to-low edge counts as a pulse; raising the line just lets bytes in.
  if (programHigh_ && !high) {
    ++programPulses_;
    configured_ = false;
    stream_.clear();
    ignoredBytes_ = 0;
  }
  programHigh_ = high;
}

void Fpga::Receive(uint8_t byte) {
  if (!programHigh_) {
    // One entry per pulse: a whole image would otherwise flood the list.
    if (ignoredBytes_++ == 0) refused_.push_back("bytes sent while the program line is low");
    return;
  }
  stream_.push_back(byte);
  // The size equals the length exactly once per pulse, so each stream is judged once; later bytes
  // are only stored.
  if (configured_ || stream_.size() != bitstreamLength_) return;
  // A permanent failure takes precedence and leaves the failNext_ count untouched.
  if (doneNeverRises_) {
    ++failedConfigurations_;
  } else if (failNext_ > 0) {
    --failNext_;
    ++failedConfigurations_;
  } else {
    CompleteConfiguration();
  }
}

void Fpga::CompleteConfiguration() {
  configured_ = true;
  registers_ = defaults_;
  ++configurations_;
}

void Fpga::ForceConfigured() { CompleteConfiguration(); }

uint8_t Fpga::BusRead(unsigned n) const {
  if (!configured_) return 0xFF;
  n %= kRegisterCount;
  // With pollsUntilDone 3, the three reads after the start return the 0 that the start wrote; the
  // fourth sets done, stores the results and returns 1.
  if (n == kMemoryTestDone && memoryTestRunning_ && !memoryTest_.hangs) {
    if (memoryTestPolls_ > 0) {
      --memoryTestPolls_;
    } else {
      memoryTestRunning_ = false;
      Fpga *self = const_cast<Fpga *>(this);
      self->registers_[kMemoryTestDone] = 1;
      self->registers_[17] = memoryTest_.result17;
      self->registers_[21] = memoryTest_.result21;
    }
  }
  if (n == kFpgaScratchRegister && !scratchWrong_) return uint8_t(~registers_[n]);
  return registers_[n];
}

void Fpga::BusWrite(unsigned n, uint8_t value) {
  if (!configured_) {
    char text[96];
    std::snprintf(text, sizeof(text), "register %u written (0x%02X) while the FPGA has no logic", n, value);
    refused_.push_back(text);
    return;
  }
  ++registerWrites_;
  registers_[n % kRegisterCount] = value;
  if (n % kRegisterCount == kMemoryTestStart && value == 1) {
    ++memoryTestsStarted_;
    registers_[kMemoryTestDone] = 0;
    memoryTestRunning_ = true;
    memoryTestPolls_ = memoryTest_.pollsUntilDone;
  }
}

}  // namespace sim
