/*
 * Models a GPIO bank whose input register is computed, not stored. Levels combines driven outputs,
 * external levels on input lines and, overriding both, each connected device's level. Every
 * accepted write or reset recomputes the levels and calls each listener whose line changed since
 * it last heard. Setting direction bits under a connected device is listed as refused.
 */
#include "Devices/GpioBank.h"

#include <algorithm>
#include <cstdio>

namespace sim {

GpioBank::GpioBank(std::string name) : name_(std::move(name)), registers_(kGpioBankSize / 4, 0) {}

uint32_t GpioBank::Levels() const {
  uint32_t levels = (DataOut() & Direction()) | (externalLevels_ & ~Direction());
  for (const DeviceInput &input : inputs_) {
    uint32_t bit = 1u << input.line;
    // Device inputs are applied last, so they override even a line the bank drives, and a later
    // input on the same line overrides an earlier one.
    levels = input.level() ? levels | bit : levels & ~bit;
  }
  return levels;
}

uint32_t GpioBank::Read(uint32_t offset, unsigned width) {
  ++reads_;
  uint32_t word = (offset & ~3u) == kGpioRegInput ? Levels() : registers_[offset / 4];
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return (word >> shift) & mask;
}

void GpioBank::Write(uint32_t offset, unsigned width, uint32_t value) {
  ++writes_;
  uint32_t &reg = registers_[offset / 4];
  uint32_t shift = (offset % 4) * 8;
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  uint32_t old = reg;
  // The write is counted but refused before the register is touched.
  if ((offset & ~3u) == kGpioRegInput) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s: write of 0x%X to the read-only input register", name_.c_str(), value);
    refused_.push_back(text);
    return;
  }
  reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
  if ((offset & ~3u) == kGpioRegDirection) CheckContention(reg & ~old);
  NotifyChanges();
}

void GpioBank::CheckContention(uint32_t newlyDriven) {
  for (const DeviceInput &input : inputs_) {
    if ((newlyDriven >> input.line & 1u) == 0) continue;
    char text[128];
    std::snprintf(text, sizeof(text), "%s: line %u made an output while %s drives it", name_.c_str(), input.line,
                  input.device.c_str());
    refused_.push_back(text);
  }
}

void GpioBank::NotifyChanges() {
  if (listeners_.empty()) return;
  uint32_t levels = Levels();
  for (Listener &l : listeners_) {
    bool level = ((levels >> l.line) & 1u) != 0;
    // lastLevel starts at the level seen at registration, so listeners hear only real changes, not
    // repeats.
    if (level == l.lastLevel) continue;
    l.lastLevel = level;
    l.listener(level);
  }
}

void GpioBank::SetExternalLevels(uint32_t levels) {
  externalLevels_ = levels;
  NotifyChanges();
}

void GpioBank::ConnectInput(unsigned line, std::string device, std::function<bool()> level) {
  inputs_.push_back(DeviceInput{line, std::move(device), std::move(level)});
}

void GpioBank::OnLevelChange(unsigned line, std::function<void(bool)> listener) {
  listeners_.push_back(Listener{line, std::move(listener), Level(line)});
}

void GpioBank::Reset() {
  std::fill(registers_.begin(), registers_.end(), 0u);
  NotifyChanges();
}

}  // namespace sim
