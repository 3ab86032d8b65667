// CRC-16 (polynomial 0x1021, MSB first, start 0, no final XOR: the
// package and boot record CRC) for targets that make the CRCs of their
// input valid so it gets past the check. The firmware's CalcCrc16 would do,
// but built for fuzzing it is instrumented and costs as much per call as a
// parser's own CRC check; this one is left out of the instrumentation. A
// target checks it against CalcCrc16 once, in its set-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/PackageCrc.h"

#if defined(__clang__)
#define FUZZ_NOT_INSTRUMENTED __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define FUZZ_NOT_INSTRUMENTED
#endif

namespace fuzz {

struct InputCrc16Table {
  uint16_t entry[256];
  InputCrc16Table() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      uint16_t value = uint16_t(byte << 8);
      for (int bit = 0; bit < 8; ++bit) value = uint16_t((value & 0x8000u) ? (value << 1) ^ 0x1021u : value << 1);
      entry[byte] = value;
    }
  }
};

FUZZ_NOT_INSTRUMENTED inline uint16_t InputCrc16(const uint8_t *bytes, size_t length) {
  static const InputCrc16Table table;
  uint16_t value = 0;
  for (size_t i = 0; i < length; ++i) value = uint16_t(table.entry[uint8_t((value >> 8) ^ bytes[i])] ^ (value << 8));
  return value;
}

// True when InputCrc16 and the firmware's CalcCrc16 agree on a few buffers.
inline bool InputCrc16MatchesFirmware() {
  uint8_t sample[301];
  for (size_t i = 0; i < sizeof(sample); ++i) sample[i] = uint8_t(i * 37 + 11);
  const size_t lengths[] = {0, 1, 31, 32, 300, 301};
  for (size_t length : lengths) {
    UINT16 firmware = 0;
    CalcCrc16(sample, UINT32(length), &firmware);
    if (firmware != InputCrc16(sample, length)) return false;
  }
  return true;
}

}  // namespace fuzz
