// The inflate arena: block sizes with their bookkeeping, the end of the
// arena, and the bump pointer pulled back over free blocks at the top.
#include <gtest/gtest.h>

#include "package/InflateArena.h"

namespace {

constexpr uint32_t kGranule = sizeof(void *);
constexpr uint32_t kHeader = INFLATE_ARENA_BLOCK_HEADER;

uint32_t Rounded(uint64_t bytes) { return uint32_t((bytes + kGranule - 1) / kGranule * kGranule); }

class InflateArenaTest : public testing::Test {
 protected:
  void SetUp() override { InflateArenaReset(); }
};

TEST_F(InflateArenaTest, BlocksAreRoundedAndCarryTheirBookkeeping) {
  struct Case {
    uint32_t items, size;
  } cases[] = {{1, 1}, {3, 5}, {7, 4}, {1, 7280}, {1u << 15, 1}, {0, 9}};
  uint32_t expected = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " x " << c.size);
    void *block = InflateArenaAlloc(c.items, c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(uintptr_t(block) % kGranule, 0u);
    expected += kHeader + Rounded(uint64_t(c.items) * c.size);
    EXPECT_EQ(InflateArenaUsed(), expected);
  }
}

TEST_F(InflateArenaTest, RefusesABlockThatWouldEndAtOrBeyondTheEnd) {
  // Ends one granule before the end: fits.
  ASSERT_NE(InflateArenaAlloc(1, INFLATE_ARENA_SIZE - kHeader - kGranule), nullptr);
  InflateArenaReset();
  // Ends exactly at the end: refused.
  EXPECT_EQ(InflateArenaAlloc(1, INFLATE_ARENA_SIZE - kHeader), nullptr);
  EXPECT_EQ(InflateArenaUsed(), 0u);
  // A product that wraps 32 bits is not a small block.
  EXPECT_EQ(InflateArenaAlloc(0x10000, 0x10001), nullptr);
  EXPECT_EQ(InflateArenaAlloc(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(InflateArenaUsed(), 0u);
}

TEST_F(InflateArenaTest, FreeingTheTopBlockPullsThePointerBackOverEveryFreeBlock) {
  void *a = InflateArenaAlloc(1, 100);
  uint32_t afterA = InflateArenaUsed();
  void *b = InflateArenaAlloc(1, 200);
  void *c = InflateArenaAlloc(1, 300);
  uint32_t afterC = InflateArenaUsed();
  InflateArenaFree(b);  // not at the top: the pointer stays
  EXPECT_EQ(InflateArenaUsed(), afterC);
  InflateArenaFree(c);  // c, then the free b below it
  EXPECT_EQ(InflateArenaUsed(), afterA);
  // The room is used again.
  EXPECT_EQ(InflateArenaAlloc(1, 200), b);
  InflateArenaFree(a);
  InflateArenaFree(b);
  EXPECT_EQ(InflateArenaUsed(), 0u);
}

TEST_F(InflateArenaTest, FreeIgnoresNullAndForeignAddresses) {
  void *a = InflateArenaAlloc(1, 64);
  uint32_t used = InflateArenaUsed();
  int local = 0;
  InflateArenaFree(nullptr);
  InflateArenaFree(&local);
  EXPECT_EQ(InflateArenaUsed(), used);
  InflateArenaFree(a);
  EXPECT_EQ(InflateArenaUsed(), 0u);
}

TEST_F(InflateArenaTest, ResetEmptiesTheArenaWithBlocksStillInUse) {
  InflateArenaAlloc(1, 5000);
  InflateArenaAlloc(1, 5000);
  InflateArenaReset();
  EXPECT_EQ(InflateArenaUsed(), 0u);
  EXPECT_NE(InflateArenaAlloc(1, INFLATE_ARENA_SIZE - kHeader - kGranule), nullptr);
}

}  // namespace
