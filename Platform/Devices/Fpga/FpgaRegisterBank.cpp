/*
 * Splits each bus access into bytes and maps each odd byte offset to FPGA register offset/2; even
 * bytes read as zero and are dropped on write.
 */
#include "Devices/Fpga/FpgaRegisterBank.h"

namespace sim {

uint32_t FpgaRegisterBank::Read(uint32_t offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    uint32_t byteOffset = offset + i;
    uint8_t byte;
    if (!fpga_.Configured()) {
      byte = 0xFF;
    } else {
      // A 16-bit read at offset 6 takes byte 7 from register 3 into bits 8-15.
      byte = (byteOffset & 1u) != 0 ? fpga_.BusRead(byteOffset / 2) : 0;
    }
    value |= uint32_t(byte) << (8 * i);
  }
  return value;
}

void FpgaRegisterBank::Write(uint32_t offset, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width; ++i) {
    uint32_t byteOffset = offset + i;
    if ((byteOffset & 1u) != 0) fpga_.BusWrite(byteOffset / 2, uint8_t(value >> (8 * i)));
  }
}

}  // namespace sim
