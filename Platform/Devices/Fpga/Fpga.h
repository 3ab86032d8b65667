// The board's FPGA. It has no configuration memory of its own: the boot
// firmware sends it its logic after every power-on, over the SPI controller
// (select line 0) and two lines of GPIO bank A: the program line (line 7,
// driven by the system-on-chip, pulled high on the board) and DONE (line 6,
// driven by the FPGA).
//
// Configuration: the program line low clears the logic (DONE drops, the
// register bank goes away) and the received stream. While it is high the
// FPGA takes every byte it is sent, and DONE rises once BitstreamLength()
// bytes have arrived; bytes after that are closing clocks. Every byte since
// the last program pulse is kept as received, bit order included, so tests
// can compare the stream with the image.
//
// The running logic holds the board control register bank (mapped at
// 0x50000000 by FpgaRegisterBank): 256 byte registers, set to the logic's
// defaults (SetLogicDefault, 0 otherwise) when a configuration completes.
// Register 3 is the scratch register: it reads back the complement of what
// was last written (0x55 gives 0xAA). Without logic the bank reads as an
// open bus (all ones) and writes to it are lost.
//
// Power: constructing the model is a power-on and starts unconfigured. A
// warm reset of the board (WarmReset) does not touch the FPGA: it keeps its
// logic and register values.
//
// Refused (listed in Refused()): bytes that arrive while the program line
// is low, register writes while there is no logic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Devices/SpiController.h"

namespace sim {

// GPIO bank A lines and the SPI select line the FPGA is wired to.
constexpr unsigned kFpgaProgramLine = 7;
constexpr unsigned kFpgaDoneLine = 6;
constexpr unsigned kFpgaSpiSelectLine = 0;

// Bytes a configuration takes unless a test or tool sets another length:
// the default logic size `ccpack make-logic` writes.
constexpr uint32_t kDefaultFpgaBitstreamLength = 0x10000;

constexpr unsigned kFpgaScratchRegister = 3;

class Fpga : public SpiSlave {
 public:
  static constexpr unsigned kRegisterCount = 256;

  explicit Fpga(uint32_t bitstreamLength = kDefaultFpgaBitstreamLength);

  // --- Configuration port ---
  void SetProgramLine(bool high);
  bool ProgramLine() const { return programHigh_; }
  bool DoneLine() const { return doneStuckHigh_ || configured_; }
  void Receive(uint8_t byte) override;

  bool Configured() const { return configured_; }
  void SetBitstreamLength(uint32_t length) { bitstreamLength_ = length; }
  uint32_t BitstreamLength() const { return bitstreamLength_; }
  // Bytes received since the last program pulse (or power-on).
  const std::vector<uint8_t> &ReceivedStream() const { return stream_; }
  // What a warm reset of the board does to the FPGA: nothing.
  void WarmReset() {}
  // Test shortcut: as if a configuration had just completed.
  void ForceConfigured();

  // --- Register bank of the logic ---
  // Stored values, without the bank's behaviour (tests).
  uint8_t Register(unsigned n) const { return registers_[n % kRegisterCount]; }
  void SetRegister(unsigned n, uint8_t value) { registers_[n % kRegisterCount] = value; }
  // The value register n has when a configuration completes.
  void SetLogicDefault(unsigned n, uint8_t value) { defaults_[n % kRegisterCount] = value; }
  // Register n as the bus sees it: 0xFF without logic, the scratch
  // register's complement. Writes without logic are refused.
  uint8_t BusRead(unsigned n) const;
  void BusWrite(unsigned n, uint8_t value);

  // --- The test image's memory test ---
  // Writing 1 to register 16 starts it: register 22 then reads 0 for
  // pollsUntilDone reads and 1 after them (never, when hangs), and
  // registers 17 and 21 take the results once it is done.
  struct MemoryTestPlan {
    unsigned pollsUntilDone = 3;
    uint8_t result17 = 0;
    uint8_t result21 = 0;
    bool hangs = false;
  };
  static constexpr unsigned kMemoryTestStart = 16;
  static constexpr unsigned kMemoryTestDone = 22;
  void SetMemoryTestPlan(const MemoryTestPlan &plan) { memoryTest_ = plan; }
  uint64_t MemoryTestsStarted() const { return memoryTestsStarted_; }

  // --- Faults ---
  // The stream does not take: no logic, DONE stays low. Always, or for the
  // next n configurations only.
  void SetDoneNeverRises(bool on) { doneNeverRises_ = on; }
  void FailNextConfigurations(unsigned n) { failNext_ = n; }
  // The DONE line reads high whatever the FPGA does.
  void SetDoneStuckHigh(bool on) { doneStuckHigh_ = on; }
  // The scratch register reads back what was written, not its complement.
  void SetScratchWrong(bool on) { scratchWrong_ = on; }

  // --- Counters ---
  uint64_t ProgramPulses() const { return programPulses_; }
  uint64_t ConfigurationsCompleted() const { return configurations_; }
  uint64_t ConfigurationsFailed() const { return failedConfigurations_; }
  uint64_t RegisterWrites() const { return registerWrites_; }
  const std::vector<std::string> &Refused() const { return refused_; }

 private:
  void CompleteConfiguration();

  uint32_t bitstreamLength_;
  bool programHigh_ = true;
  bool configured_ = false;
  std::vector<uint8_t> stream_;
  std::array<uint8_t, kRegisterCount> registers_{};
  std::array<uint8_t, kRegisterCount> defaults_{};

  MemoryTestPlan memoryTest_;
  mutable bool memoryTestRunning_ = false;
  mutable unsigned memoryTestPolls_ = 0;
  uint64_t memoryTestsStarted_ = 0;

  bool doneNeverRises_ = false;
  unsigned failNext_ = 0;
  bool doneStuckHigh_ = false;
  bool scratchWrong_ = false;

  uint64_t programPulses_ = 0;
  uint64_t configurations_ = 0;
  uint64_t failedConfigurations_ = 0;
  uint64_t registerWrites_ = 0;
  uint64_t ignoredBytes_ = 0;
  std::vector<std::string> refused_;
};

}  // namespace sim
