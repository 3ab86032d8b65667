// The LZMA method: bodies of liblzma and xz, the header checks made before
// the decoder runs (unknown size, sizes above 4 GiB or the maximum, the
// properties byte), cut and damaged streams, and the decoder's memory.
#include <gtest/gtest.h>

#include <random>

#include "Core/FirmwareCore.h"
#include "UnzipTestSupport.h"
#include "package/UnzipMethods.h"

namespace unziptest {
namespace {

class LzmaMethodTest : public UnzipTest {
 protected:
  uint32_t Decode(const Bytes &body, GuardedOutput *out, UINT32 *length) {
    return UnzipLzmaDecode(body.data(), UINT32(body.size()), out->Data(), out->MaxLen(), length);
  }
  void ExpectExpandsTo(const Bytes &body, const Bytes &data) {
    GuardedOutput out(data.size());
    UINT32 length = 0;
    ASSERT_EQ(Decode(body, &out, &length), UNZIP_METHOD_OK);
    EXPECT_EQ(length, data.size());
    EXPECT_TRUE(out.Prefix(data.size()) == data);
    EXPECT_TRUE(out.GuardIntact());
  }
};

TEST_F(LzmaMethodTest, ExpandsBodiesOfLiblzmaWithAndWithoutEndMarker) {
  for (Content content : {Content::kText, Content::kMixed, Content::kRandom, Content::kZeros}) {
    for (size_t size : {size_t(1), size_t(5000), size_t(400000)}) {
      SCOPED_TRACE(testing::Message() << "content " << int(content) << " size " << size);
      Bytes data = MakeContent(content, size, 8);
      ExpectExpandsTo(CcpackLzmaBody(data), data);
      // The alone encoder leaves the size unknown and ends with a marker;
      // with the size filled in the marker is accepted behind the data.
      Bytes alone = LiblzmaAloneBody(data, size > 100000 ? 1 : 6);
      SetLzmaSize(&alone, size);
      ExpectExpandsTo(alone, data);
    }
  }
}

TEST_F(LzmaMethodTest, ExpandsBodiesOfXzOnceTheirSizeIsFilledIn) {
  if (!HaveProgram("xz")) GTEST_SKIP() << "xz is not installed";
  Bytes data = MakeContent(Content::kMixed, 250000, 6);
  Bytes body;
  ASSERT_TRUE(XzLzmaBody(data, &body));
  // xz writes "size unknown": refused before the decoder runs.
  GuardedOutput out(data.size());
  UINT32 length = 77;
  EXPECT_EQ(Decode(body, &out, &length), UNZIP_METHOD_FAILED);
  EXPECT_EQ(out.Prefix(1)[0], GuardedOutput::kPattern);
  SetLzmaSize(&body, data.size());
  ExpectExpandsTo(body, data);
}

TEST_F(LzmaMethodTest, HeaderChecksRefuseTheBodyBeforeDecoding) {
  Bytes data = MakeContent(Content::kText, 3000);
  Bytes body = CcpackLzmaBody(data);
  struct Case {
    const char *name;
    uint64_t size;
    int properties;  // -1: as made
    uint32_t max;
    uint32_t result;
  } cases[] = {
      {"size unknown (all 0xFF)", ~0ull, -1, 0x10000000, UNZIP_METHOD_FAILED},
      {"size of 4 GiB", 1ull << 32, -1, 0x10000000, UNZIP_METHOD_FAILED},
      {"size above 4 GiB with the real low word", (1ull << 32) | 3000, -1, 0x10000000, UNZIP_METHOD_FAILED},
      {"size one above the maximum", 3000, -1, 2999, UNZIP_LZMA_TOO_LARGE},
      {"size far above the maximum", 0xFFFFFFFFu, -1, 0x400000, UNZIP_LZMA_TOO_LARGE},
      {"properties byte 225", 3000, 225, 0x10000000, UNZIP_METHOD_FAILED},
      {"properties byte 255", 3000, 255, 0x10000000, UNZIP_METHOD_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes checked = body;
    SetLzmaSize(&checked, c.size);
    if (c.properties >= 0) checked[0] = uint8_t(c.properties);
    GuardedOutput out(c.max < 10000 ? c.max : 10000);
    UINT32 length = 77;
    size_t poolBlocks = board->core.PoolBlocksInUse();
    EXPECT_EQ(UnzipLzmaDecode(checked.data(), UINT32(checked.size()), out.Data(), c.max, &length), c.result);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(out.Prefix(1)[0], GuardedOutput::kPattern);  // the decoder never ran
    EXPECT_EQ(board->core.PoolBlocksInUse(), poolBlocks);
  }
}

TEST_F(LzmaMethodTest, SizeExactlyAtTheMaximumIsExpanded) {
  Bytes data = MakeContent(Content::kMixed, 40000);
  ExpectExpandsTo(CcpackLzmaBody(data), data);  // GuardedOutput's maximum is the size
}

TEST_F(LzmaMethodTest, PropertiesTheDecoderCannotTakeFailCleanly) {
  // 224 is lc 8, lp 4, pb 4: inside the byte's range, but the decoder takes
  // lc + lp up to 4 only.
  Bytes data = MakeContent(Content::kText, 3000);
  Bytes body = CcpackLzmaBody(data);
  for (uint8_t properties : {uint8_t(224), uint8_t(8), uint8_t(0x1F)}) {
    SCOPED_TRACE(int(properties));
    body[0] = properties;
    GuardedOutput out(data.size());
    UINT32 length = 77;
    EXPECT_EQ(Decode(body, &out, &length), UNZIP_LZMA_DECODE_ERROR);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(LzmaMethodTest, AStoredDictionaryLargerThanTheOutputCostsNoMoreMemory) {
  // A window of 4 GiB - 1 would be refused by the pool; the decoder's
  // window is capped at the output size.
  Bytes data = MakeContent(Content::kText, 20000);
  Bytes body = CcpackLzmaBody(data);
  for (int i = 0; i < 4; i++) body[1 + i] = 0xFF;
  ExpectExpandsTo(body, data);
}

TEST_F(LzmaMethodTest, BodiesShorterThanTheHeaderAreRefused) {
  Bytes body = CcpackLzmaBody(MakeContent(Content::kText, 100));
  for (size_t length : {size_t(1), size_t(5), size_t(12)}) {
    SCOPED_TRACE(length);
    GuardedOutput out(200);
    UINT32 produced = 77;
    EXPECT_EQ(UnzipLzmaDecode(body.data(), UINT32(length), out.Data(), out.MaxLen(), &produced),
              UNZIP_METHOD_FAILED);
  }
}

TEST_F(LzmaMethodTest, CutAndDamagedStreamsFailOrStayInsideTheMaximum) {
  Bytes data = MakeContent(Content::kMixed, 100000, 21);
  Bytes body = CcpackLzmaBody(data);
  // Cut streams run out of input before the stored size: always refused.
  for (size_t cut : {size_t(13), size_t(18), body.size() / 2, body.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes shortBody(body.begin(), body.begin() + cut);
    GuardedOutput out(data.size());
    UINT32 length = 77;
    EXPECT_EQ(Decode(shortBody, &out, &length), UNZIP_LZMA_DECODE_ERROR);
    EXPECT_EQ(length, 77u);
    EXPECT_TRUE(out.GuardIntact());
  }
  // The layout carries no check of the data: a damaged stream may still
  // decode to the stored size, but never past it.
  std::mt19937 random(5);
  for (int round = 0; round < 30; round++) {
    SCOPED_TRACE(round);
    Bytes damaged = body;
    damaged[13 + random() % (body.size() - 13)] ^= uint8_t(1u << (random() % 8));
    GuardedOutput out(data.size());
    UINT32 length = 0;
    if (Decode(damaged, &out, &length) == UNZIP_METHOD_OK) {
      EXPECT_EQ(length, data.size());
    }
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(LzmaMethodTest, DecoderMemoryComesFromThePoolAndIsGivenBack) {
  Bytes data = MakeContent(Content::kText, 50000);
  Bytes body = CcpackLzmaBody(data);
  size_t before = board->core.PoolBlocksInUse();
  ExpectExpandsTo(body, data);
  EXPECT_EQ(board->core.PoolBlocksInUse(), before);
  EXPECT_EQ(board->core.BadFreeCount(), 0u);
  // No pool: the decoder cannot start, and the method fails.
  board->core.FailAllAllocations(true);
  GuardedOutput out(data.size());
  UINT32 length = 77;
  EXPECT_EQ(Decode(body, &out, &length), UNZIP_LZMA_DECODE_ERROR);
  board->core.FailAllAllocations(false);
  // The pool gives out mid-way (the window after the probabilities).
  board->core.FailAllocationAfter(2);
  EXPECT_EQ(Decode(body, &out, &length), UNZIP_LZMA_DECODE_ERROR);
  board->core.FailAllocationAfter(0);
  EXPECT_EQ(board->core.PoolBlocksInUse(), before);
  EXPECT_EQ(board->core.BadFreeCount(), 0u);
}

}  // namespace
}  // namespace unziptest
