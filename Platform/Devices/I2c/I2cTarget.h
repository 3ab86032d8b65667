// A device on an I2C bus, as the controller sees it: each transfer starts
// with a (repeated) start condition to the device's address, then bytes are
// written to it or read from it one by one.
#pragma once

#include <cstdint>

namespace sim {

class I2cTarget {
 public:
  virtual ~I2cTarget() = default;
  // A start or repeated start addressed to this device.
  virtual void Start() = 0;
  virtual void WriteByte(uint8_t byte) = 0;
  virtual uint8_t ReadByte() = 0;
};

}  // namespace sim
