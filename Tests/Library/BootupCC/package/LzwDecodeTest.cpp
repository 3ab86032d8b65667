// The LZW method: bodies from ccpack and from the compress program at every
// code width, block mode and not, the flags byte, the maximum, and corrupt
// code streams (a code beyond the next free one, a first code that is no
// byte) refused without a write past the maximum.
#include <gtest/gtest.h>

#include <random>

#include "UnzipTestSupport.h"
#include "package/UnzipMethods.h"

namespace unziptest {
namespace {

uint32_t Decompress(const Bytes &body, GuardedOutput *out, UINT32 *length) {
  return UnzipDecompress(body.data(), UINT32(body.size()), out->Data(), out->MaxLen(), length);
}

void ExpectExpandsTo(const Bytes &body, const Bytes &data) {
  GuardedOutput out(data.size());
  UINT32 length = 0;
  ASSERT_EQ(Decompress(body, &out, &length), UNZIP_METHOD_OK);
  EXPECT_EQ(length, data.size());
  EXPECT_TRUE(out.Prefix(data.size()) == data);
  EXPECT_TRUE(out.GuardIntact());
}

// Packs codes the way the ".Z" writer does, for streams no encoder makes:
// least significant bit first in groups of width bytes, at a fixed width;
// the group of a clear code in block mode is padded out, as the reader
// skips the rest of it.
Bytes HandMadeBody(uint8_t flags, const std::vector<uint32_t> &codes, uint32_t width = 9) {
  Bytes body = {0x1F, 0x9D, flags};
  std::vector<uint8_t> group(width, 0);
  uint32_t bit = 0;
  for (uint32_t code : codes) {
    for (uint32_t b = 0; b < width; b++) {
      if ((code >> b) & 1) group[(bit + b) / 8] |= uint8_t(1u << ((bit + b) % 8));
    }
    bit += width;
    bool clear = code == 256 && (flags & 0x80) != 0;
    if (bit == width * 8 || clear) {
      body.insert(body.end(), group.begin(), group.end());
      std::fill(group.begin(), group.end(), 0);
      bit = 0;
    }
  }
  if (bit > 0) body.insert(body.end(), group.begin(), group.begin() + (bit + 7) / 8);
  return body;
}

TEST(LzwDecodeTest, ExpandsCcpackBodiesOfEveryCodeWidth) {
  // Small widths fill the table many times over: ccpack then clears it.
  for (uint32_t bits = 10; bits <= 16; bits++) {
    for (Content content : {Content::kText, Content::kMixed, Content::kRandom, Content::kZeros}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, content " << int(content));
      Bytes data = MakeContent(content, 200000, bits);
      ExpectExpandsTo(CcpackLzwBody(data, bits), data);
    }
  }
}

TEST(LzwDecodeTest, ExpandsBodiesOfTheCompressProgram) {
  if (!HaveProgram("compress")) GTEST_SKIP() << "compress (ncompress) is not installed";
  // The widths the program reads back itself (its -b 9 and -C output it
  // calls corrupt).
  struct Case {
    const char *args;
    uint8_t flags;
  } cases[] = {
      {"-b 10", 0x8A}, {"-b 12", 0x8C}, {"-b 14", 0x8E}, {"-b 16", 0x90},
  };
  for (const Case &c : cases) {
    for (Content content : {Content::kMixed, Content::kRandom, Content::kZeros}) {
      SCOPED_TRACE(testing::Message() << c.args << ", content " << int(content));
      Bytes data = MakeContent(content, 300000, 5);
      Bytes body;
      ASSERT_TRUE(CompressProgramBody(data, c.args, &body));
      ASSERT_GE(body.size(), 3u);
      EXPECT_EQ(body[2], c.flags);
      ExpectExpandsTo(body, data);
    }
  }
}

TEST(LzwDecodeTest, LargestCodeWidthAbove16IsRefusedAnd16IsAccepted) {
  Bytes data = MakeContent(Content::kText, 30000);
  Bytes body = CcpackLzwBody(data, 16);
  struct Case {
    uint8_t flags;
    bool accepted;
  } cases[] = {
      {0x90, true},   // block mode, 16 bits
      {0xF0, true},   // bits 5 and 6 are ignored
      {0x91, false},  // 17 bits
      {0x9F, false},  // 31 bits
      {0x11, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.flags));
    Bytes flagged = body;
    flagged[2] = c.flags;
    GuardedOutput out(data.size());
    UINT32 length = 0;
    EXPECT_EQ(Decompress(flagged, &out, &length), c.accepted ? UNZIP_METHOD_OK : UNZIP_METHOD_FAILED);
    if (c.accepted) {
      EXPECT_TRUE(out.Prefix(data.size()) == data);
    }
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST(LzwDecodeTest, OutputExactlyAtTheMaximumFitsAndTheFirstByteBeyondFails) {
  for (Content content : {Content::kText, Content::kZeros}) {
    Bytes data = MakeContent(content, 100000, 2);
    Bytes body = CcpackLzwBody(data);
    ExpectExpandsTo(body, data);
    for (size_t max : {data.size() - 1, data.size() / 2, size_t(1), size_t(0)}) {
      SCOPED_TRACE(max);
      GuardedOutput out(max);
      UINT32 length = 77;
      EXPECT_EQ(Decompress(body, &out, &length), UNZIP_METHOD_FAILED);
      EXPECT_EQ(length, 77u);
      // Up to the maximum the output is what it would have been.
      EXPECT_TRUE(out.Prefix(max) == Bytes(data.begin(), data.begin() + max));
      EXPECT_TRUE(out.GuardIntact());
    }
  }
}

TEST(LzwDecodeTest, OnlyTheNextFreeCodeMayNameAnEntryNotYetDefined) {
  // 'a', then code 257 while 257 is being defined: "a" + "a" + 'a'.
  Bytes kwkwk = HandMadeBody(0x90, {'a', 257});
  GuardedOutput out(16);
  UINT32 length = 0;
  ASSERT_EQ(Decompress(kwkwk, &out, &length), UNZIP_METHOD_OK);
  EXPECT_EQ(out.Prefix(length), (Bytes{'a', 'a', 'a'}));

  struct Case {
    const char *name;
    uint8_t flags;
    std::vector<uint32_t> codes;
  } corrupt[] = {
      {"one beyond the next free code", 0x90, {'a', 258}},
      {"far beyond", 0x90, {'a', 'b', 400}},
      {"beyond, without block mode", 0x10, {'a', 257}},
      {"the clear code's slot after a clear, then beyond", 0x90, {'a', 256, 'b', 258}},
  };
  for (const Case &c : corrupt) {
    SCOPED_TRACE(c.name);
    GuardedOutput bad(64);
    length = 77;
    EXPECT_EQ(Decompress(HandMadeBody(c.flags, c.codes), &bad, &length), UNZIP_METHOD_FAILED);
    EXPECT_EQ(length, 77u);
    EXPECT_TRUE(bad.GuardIntact());
  }
}

TEST(LzwDecodeTest, WithoutBlockModeCode256IsAnOrdinaryEntry) {
  // 'a' 'b' defines 256 as "ab", which 256 then expands; 258 is the entry
  // being defined (the previous string and its own first byte).
  GuardedOutput out(64);
  UINT32 length = 0;
  ASSERT_EQ(Decompress(HandMadeBody(0x10, {'a', 'b', 256, 258}), &out, &length), UNZIP_METHOD_OK);
  EXPECT_EQ(out.Prefix(length), (Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'}));
}

TEST(LzwDecodeTest, RefusesAFirstCodeThatIsNotAByte) {
  for (uint32_t first : {256u, 257u, 511u}) {
    SCOPED_TRACE(first);
    GuardedOutput out(64);
    UINT32 length = 77;
    EXPECT_EQ(Decompress(HandMadeBody(0x90, {first, 'a', 'b'}), &out, &length), UNZIP_METHOD_FAILED);
    EXPECT_EQ(out.Prefix(1)[0], GuardedOutput::kPattern);
  }
}

TEST(LzwDecodeTest, ClearRestartsTheTableAndTheCodeAfterItIsRead) {
  // 'a' 'b', clear, 'c' 'c', then 257: defined after the clear as "cc",
  // not as the "ab" it was before.
  GuardedOutput out(64);
  UINT32 length = 0;
  ASSERT_EQ(Decompress(HandMadeBody(0x90, {'a', 'b', 256, 'c', 'c', 257}), &out, &length), UNZIP_METHOD_OK);
  EXPECT_EQ(out.Prefix(length), (Bytes{'a', 'b', 'c', 'c', 'c', 'c'}));
}

TEST(LzwDecodeTest, RefusesBodiesWithoutHeaderOrCodes) {
  struct Case {
    const char *name;
    Bytes body;
  } cases[] = {
      {"one byte", {0x1F}},
      {"magic only", {0x1F, 0x9D}},
      {"header without codes", {0x1F, 0x9D, 0x90}},
      {"one byte of a code", {0x1F, 0x9D, 0x90, 0x61}},
      {"other magic", {0x1F, 0x8B, 0x90, 0x61, 0x00}},
      {"zlib body", ZlibBody(MakeContent(Content::kText, 100))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GuardedOutput out(64);
    UINT32 length = 77;
    EXPECT_EQ(Decompress(c.body, &out, &length), UNZIP_METHOD_FAILED);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST(LzwDecodeTest, CutAndCorruptedBodiesNeverWritePastTheMaximum) {
  Bytes data = MakeContent(Content::kMixed, 60000, 4);
  std::mt19937 random(99);
  for (uint32_t bits : {10u, 12u, 16u}) {
    Bytes body = CcpackLzwBody(data, bits);
    for (int round = 0; round < 60; round++) {
      SCOPED_TRACE(testing::Message() << bits << " bits, round " << round);
      Bytes damaged = body;
      if (round % 3 == 0) {
        damaged.resize(3 + random() % (body.size() - 3));
      } else {
        for (int flips = 1 + round % 4; flips > 0; flips--) {
          damaged[3 + random() % (damaged.size() - 3)] ^= uint8_t(1u << (random() % 8));
        }
      }
      size_t max = round % 2 ? data.size() : data.size() / 3;
      GuardedOutput out(max);
      UINT32 length = 0;
      if (Decompress(damaged, &out, &length) == UNZIP_METHOD_OK) {
        EXPECT_LE(length, max);
      }
      EXPECT_TRUE(out.GuardIntact());
    }
  }
}

}  // namespace
}  // namespace unziptest
