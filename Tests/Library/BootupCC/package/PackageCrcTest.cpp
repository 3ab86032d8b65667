// CRC-16/XMODEM: the check value, the running-value contract, and the sliced
// loop against the byte loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "package/PackageCrc.h"

namespace {

using CrcFunction = VOID (*)(CONST VOID *, UINT32, UINT16 *);

// Pairs each routine with a name for SCOPED_TRACE, so a failing check says which one broke.
struct NamedCrc {
  const char *name;
  CrcFunction function;
};

const NamedCrc kCrcFunctions[] = {
    {"CalcCrc16", CalcCrc16},
    {"CalcCrc16Bytewise", CalcCrc16Bytewise},
    {"CalcCrc16Sliced", CalcCrc16Sliced},
};

// Seeds the running value with start; the routine updates it in place, which lets calls be
// chained.
uint16_t Crc(CrcFunction f, const void *data, size_t length, uint16_t start = 0) {
  UINT16 crc = start;
  f(data, UINT32(length), &crc);
  return crc;
}

TEST(PackageCrc, CheckValueAndRunningValue) {
  const char *check = "123456789";
  for (const NamedCrc &c : kCrcFunctions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Crc(c.function, check, 9), 0x31C3);
    // Length 0 leaves the value as it is.
    EXPECT_EQ(Crc(c.function, check, 0, 0xBEEF), 0xBEEF);
    // The value carries over between calls.
    EXPECT_EQ(Crc(c.function, check + 4, 5, Crc(c.function, check, 4)), 0x31C3);
  }
}

TEST(PackageCrc, SlicedEqualsByteLoopOverLengthsAndAlignments) {
  // A fixed seed keeps any failing length and alignment reproducible.
  std::mt19937 random(20260101);
  std::vector<uint8_t> buffer(4096 + 16);
  for (uint8_t &b : buffer) b = uint8_t(random());
  std::uniform_int_distribution<uint32_t> lengths(0, 4096);
  for (int round = 0; round < 2000; ++round) {
    // Starting offsets 0 to 7 cover unaligned input, and the first 80 rounds try every length from
    // 0 to 79, where short tails are left after whole slices. The 16 spare bytes keep a length of
    // 4096 at offset 7 inside the buffer.
    uint32_t alignment = round % 8;
    uint32_t length = round < 80 ? uint32_t(round) : lengths(random);
    // A random start value checks that the incoming CRC is folded in, not only a zero start.
    uint16_t start = uint16_t(random());
    const uint8_t *data = buffer.data() + alignment;
    uint16_t reference = Crc(CalcCrc16Bytewise, data, length, start);
    ASSERT_EQ(Crc(CalcCrc16Sliced, data, length, start), reference) << "length " << length << " at +" << alignment;
    ASSERT_EQ(Crc(CalcCrc16, data, length, start), reference) << "length " << length << " at +" << alignment;
  }
}

TEST(PackageCrc, SlicedEqualsByteLoopOnOneMebibyte) {
  std::vector<uint8_t> buffer(1 << 20);
  std::mt19937 random(7);
  for (uint8_t &b : buffer) b = uint8_t(random());
  EXPECT_EQ(Crc(CalcCrc16Sliced, buffer.data(), buffer.size()), Crc(CalcCrc16Bytewise, buffer.data(), buffer.size()));
}

}  // namespace
