// The reach of the model's ECC, per area of one page: read disturbs the
// chip reports up to kNandEccCorrectableBits, bits stored wrong in the
// array kNandEccStoredCorrectableBits (one, in the area or its code, erased
// areas included); anything beyond is uncorrectable.
#include <gtest/gtest.h>

#include <random>

#include "Devices/Nand/NandEcc.h"

namespace sim {
namespace {

struct StoredCase {
  const char *name;
  bool erased;          // the area was never programmed
  bool spare;           // the spare area, else the data area
  std::vector<uint32_t> storedBits;  // bits flipped in the array (byte * 8 + bit, from the area's start)
  bool inCode;          // the bits are in the area's code instead
  bool correctable;
};

TEST(NandEcc, OneBitStoredWrongIsCorrectedTwoAreNot) {
  const NandEccLayout layout{2048, 64};
  const StoredCase cases[] = {
      {"one data bit", false, false, {12345}, false, true},
      {"the last data bit", false, false, {2048 * 8 - 1}, false, true},
      {"one code bit", false, false, {5}, true, true},
      {"one spare bit", false, true, {17}, false, true},
      {"two data bits", false, false, {3, 9000}, false, false},
      {"a data and a code bit", false, false, {3}, false, false},  // with a code bit added below
      {"one bit of an erased area", true, false, {777}, false, true},
      {"two bits of an erased area", true, false, {777, 778}, false, false},
  };
  std::mt19937 random(5);
  for (const StoredCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> page(layout.RawSize(), 0xFF);
    if (!c.erased) {
      for (uint32_t i = 0; i < layout.pageSize + layout.FreeSpare(); i++) page[i] = uint8_t(random());
      NandEccEncode(layout, page.data(), true, true);
    }
    const std::vector<uint8_t> written = page;
    const uint32_t base = c.inCode ? (c.spare ? layout.SpareCodeOffset() : layout.DataCodeOffset())
                                   : (c.spare ? layout.pageSize : 0);
    for (uint32_t bit : c.storedBits) page[base + bit / 8] ^= uint8_t(1u << (bit % 8));
    if (std::string(c.name) == "a data and a code bit") page[layout.DataCodeOffset()] ^= 0x02;
    NandEccOutcome outcome = NandEccCheck(layout, page.data(), c.spare, {});
    EXPECT_EQ(outcome.uncorrectable, !c.correctable);
    if (c.correctable) {
      EXPECT_EQ(outcome.corrected, kNandEccStoredCorrectableBits);
      EXPECT_EQ(page, written) << "the bit was put right";
    }
  }
}

TEST(NandEcc, ReadDisturbsAreCorrectedUpToTheirReach) {
  const NandEccLayout layout{2048, 64};
  std::vector<uint8_t> page(layout.RawSize(), 0x5A);
  NandEccEncode(layout, page.data(), true, true);
  const std::vector<uint8_t> written = page;
  std::vector<uint32_t> flips;
  for (uint32_t i = 0; i < kNandEccCorrectableBits; i++) flips.push_back(i * 1000 + 3);
  for (uint32_t bit : flips) page[bit / 8] ^= uint8_t(1u << (bit % 8));
  NandEccOutcome outcome = NandEccCheck(layout, page.data(), false, flips);
  EXPECT_FALSE(outcome.uncorrectable);
  EXPECT_EQ(outcome.corrected, kNandEccCorrectableBits);
  EXPECT_EQ(page, written);
  flips.push_back(9999);
  EXPECT_TRUE(NandEccCheck(layout, page.data(), false, flips).uncorrectable);
}

}  // namespace
}  // namespace sim
