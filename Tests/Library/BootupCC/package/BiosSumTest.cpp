// CalcBiosSum against the register fed bit by bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ApplyTestSupport.h"
#include "package/BiosSum.h"

namespace applytest {
namespace {

TEST(BiosSumTest, MatchesTheMsbFirstRegisterFedBitByBit) {
  std::mt19937 random(11);
  // The lengths cover empty input, one byte, lengths that are not a multiple of 4, and a long odd
  // length; the fixed seed gives the same data on every run.
  for (size_t length : {0u, 1u, 3u, 4u, 255u, 4096u, 100001u}) {
    std::vector<uint8_t> data(length);
    for (uint8_t &b : data) b = uint8_t(random());
    EXPECT_EQ(CalcBiosSum(data.data(), UINT32(length), 0), ReferenceBiosSum(data.data(), length)) << length;
  }
}

TEST(BiosSumTest, IsNotTheCommonCrc32) {
  const char *check = "123456789";
  // This is the standard check input: the sum must differ from both common CRC-32 check values yet
  // still match the reference.
  UINT32 sum = CalcBiosSum(check, 9, 0);
  EXPECT_NE(sum, 0xCBF43926u);  // CRC-32 (reflected, inverted)
  EXPECT_NE(sum, 0xFC891918u);  // CRC-32/BZIP2 (MSB first, inverted)
  EXPECT_EQ(sum, ReferenceBiosSum(reinterpret_cast<const uint8_t *>(check), 9));
}

TEST(BiosSumTest, RunningValueContinuesASplitComputation) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
  UINT32 whole = CalcBiosSum(data.data(), 5000, 0);
  // Feeding the sum of the first 1234 bytes back in as the running value must give the
  // whole-buffer sum.
  EXPECT_EQ(CalcBiosSum(data.data() + 1234, 5000 - 1234, CalcBiosSum(data.data(), 1234, 0)), whole);
}

TEST(BiosSumTest, LeadingZerosDoNotChangeTheSum) {
  std::vector<uint8_t> data = {0, 0, 0, 0, 0x12, 0x34, 0x56};
  // Zero bits shift zeros into a zero register with no carry, so four leading zeros change
  // nothing.
  EXPECT_EQ(CalcBiosSum(data.data(), 7, 0), CalcBiosSum(data.data() + 4, 3, 0));
}

}  // namespace
}  // namespace applytest
