// One GPIO bank of the system-on-chip: 32 lines, 32-bit registers.
//   +0x00 data out   bit n: the level line n drives while it is an output
//   +0x04 direction  bit n set: line n is an output
//   +0x50 input      bit n: the level on line n (an output reads back the
//                    level it drives)
// Other offsets up to 0x100 are plain storage.
//
// A line the bank does not drive carries what is wired to it: a device's
// output (ConnectInput, e.g. the FPGA's DONE) or a fixed level
// (SetExternalLevels: board straps, pull-ups). A device wired to a line
// hears every change of its level (OnLevelChange, e.g. the FPGA's program
// line). Making a line an output while a device drives it is refused (the
// two would fight) and listed; the device's level wins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Mmio/MmioBus.h"

namespace sim {

// The banks: lines 0-31, 32-63 and 64 and above.
constexpr uint32_t kGpioBankABase = 0x2000A000u;
constexpr uint32_t kGpioBankBBase = 0x2000B000u;
constexpr uint32_t kGpioBankCBase = 0x20013000u;
constexpr uint32_t kGpioBankSize = 0x100u;

enum GpioRegister : uint32_t {
  kGpioRegData = 0x00,
  kGpioRegDirection = 0x04,
  kGpioRegInput = 0x50,
};

class GpioBank : public MmioDevice {
 public:
  explicit GpioBank(std::string name);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

  // Levels of all 32 lines as the input register shows them.
  uint32_t Levels() const;
  bool Level(unsigned line) const { return ((Levels() >> line) & 1u) != 0; }
  uint32_t DataOut() const { return registers_[kGpioRegData / 4]; }
  uint32_t Direction() const { return registers_[kGpioRegDirection / 4]; }

  // Levels of the lines nothing drives (straps, pull-ups); default low.
  void SetExternalLevels(uint32_t levels);
  // Line is driven by a device; `level` says its current level.
  void ConnectInput(unsigned line, std::string device, std::function<bool()> level);
  // Listener is called with the new level whenever the line's level
  // changes (a register write, a reset, new external levels).
  void OnLevelChange(unsigned line, std::function<void(bool)> listener);

  // Back to the reset state: every line an input, data out 0.
  void Reset();

  uint64_t ReadCount() const { return reads_; }
  uint64_t WriteCount() const { return writes_; }
  const std::vector<std::string> &Refused() const { return refused_; }

 private:
  struct DeviceInput {
    unsigned line;
    std::string device;
    std::function<bool()> level;
  };
  struct Listener {
    unsigned line;
    std::function<void(bool)> listener;
    bool lastLevel;
  };
  void CheckContention(uint32_t newlyDriven);
  void NotifyChanges();

  std::string name_;
  std::vector<uint32_t> registers_;
  uint32_t externalLevels_ = 0;
  std::vector<DeviceInput> inputs_;
  std::vector<Listener> listeners_;
  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
  std::vector<std::string> refused_;
};

}  // namespace sim
