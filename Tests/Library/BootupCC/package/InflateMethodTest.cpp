// The inflate method: zlib streams of every kind, output bounded by the
// maximum, and cut or damaged streams refused without a write past it.
#include <gtest/gtest.h>

#include "UnzipTestSupport.h"
#include "package/InflateArena.h"
#include "package/UnzipMethods.h"

namespace unziptest {
namespace {

uint32_t Inflate(const Bytes &body, GuardedOutput *out, UINT32 *length) {
  return UnzipInflate(body.data(), UINT32(body.size()), out->Data(), out->MaxLen(), length);
}

TEST(InflateMethodTest, ExpandsZlibStreamsOfEveryLevelAndContent) {
  struct Case {
    Content content;
    size_t size;
    int level;
  } cases[] = {
      {Content::kText, 0, 6},         {Content::kText, 1, 6},          {Content::kZeros, 1 << 20, 9},
      {Content::kRandom, 70000, 0},   {Content::kRandom, 70000, 6},    {Content::kMixed, 300000, 1},
      {Content::kMixed, 300000, 9},   {Content::kText, 65536 + 3, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " level " << c.level);
    Bytes data = MakeContent(c.content, c.size);
    Bytes body = ZlibBody(data, c.level);
    GuardedOutput out(c.size + 100);
    UINT32 length = 0;
    ASSERT_EQ(Inflate(body, &out, &length), UNZIP_METHOD_OK);
    EXPECT_EQ(length, c.size);
    EXPECT_TRUE(out.Prefix(c.size) == data);
    EXPECT_TRUE(out.GuardIntact());
    // zlib gave back every block it took from the arena.
    EXPECT_EQ(InflateArenaUsed(), 0u);
  }
}

TEST(InflateMethodTest, OutputExactlyAtTheMaximumFitsAndOneByteMoreFails) {
  for (size_t size : {size_t(1), size_t(1000), size_t(200000)}) {
    SCOPED_TRACE(size);
    Bytes data = MakeContent(Content::kMixed, size, 7);
    Bytes body = ZlibBody(data);
    GuardedOutput exact(size);
    UINT32 length = 0;
    EXPECT_EQ(Inflate(body, &exact, &length), UNZIP_METHOD_OK);
    EXPECT_EQ(length, size);
    EXPECT_TRUE(exact.GuardIntact());
    // Unbounded, the stream would run on into the guard.
    GuardedOutput shorter(size - 1);
    length = 77;
    EXPECT_EQ(Inflate(body, &shorter, &length), UNZIP_METHOD_FAILED);
    EXPECT_EQ(length, 77u);
    EXPECT_TRUE(shorter.GuardIntact());
  }
}

TEST(InflateMethodTest, RefusesCutStreamsWhereverTheyEnd) {
  Bytes data = MakeContent(Content::kMixed, 100000, 11);
  Bytes body = ZlibBody(data);
  // Inside the zlib header, the deflate data, and each byte of the Adler-32
  // trailer: a cut body is never reported as expanded.
  for (size_t cut : {size_t(1), size_t(2), size_t(3), size_t(100), body.size() / 2, body.size() - 5,
                     body.size() - 4, body.size() - 3, body.size() - 2, body.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes shortBody(body.begin(), body.begin() + cut);
    GuardedOutput out(data.size());
    UINT32 length = 77;
    EXPECT_EQ(Inflate(shortBody, &out, &length), UNZIP_METHOD_FAILED);
    EXPECT_EQ(length, 77u);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST(InflateMethodTest, RefusesDamagedStreamsAndAWrongTrailer) {
  Bytes data = MakeContent(Content::kText, 50000, 12);
  Bytes body = ZlibBody(data);
  struct Case {
    const char *name;
    size_t offset;
    uint8_t flip;
  } cases[] = {
      {"zlib header", 1, 0x01},
      {"deflate data", 40, 0x10},
      {"late deflate data", 0, 0x04},  // offset set below
      {"Adler-32 trailer", 0, 0x80},   // offset set below
  };
  cases[2].offset = body.size() - 10;
  cases[3].offset = body.size() - 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = body;
    damaged[c.offset] ^= c.flip;
    GuardedOutput out(data.size());
    UINT32 length = 77;
    EXPECT_EQ(Inflate(damaged, &out, &length), UNZIP_METHOD_FAILED);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST(InflateMethodTest, RefusesBodiesWithoutTheLeadByte) {
  Bytes data = MakeContent(Content::kText, 1000);
  Bytes body = ZlibBody(data);
  Bytes bare(body.begin() + 1, body.end());  // a zlib stream alone
  Bytes otherLead = body;
  otherLead[0] = 9;
  for (const Bytes *b : {&bare, &otherLead}) {
    GuardedOutput out(2000);
    UINT32 length = 77;
    EXPECT_EQ(Inflate(*b, &out, &length), UNZIP_METHOD_FAILED);
    EXPECT_EQ(out.Prefix(1)[0], GuardedOutput::kPattern);  // nothing written
  }
  GuardedOutput out(10);
  UINT32 length = 77;
  Bytes leadOnly = {8};
  EXPECT_EQ(Inflate(leadOnly, &out, &length), UNZIP_METHOD_FAILED);
}

TEST(InflateMethodTest, EveryAttemptStartsWithAnEmptyArena) {
  Bytes data = MakeContent(Content::kText, 5000);
  Bytes body = ZlibBody(data);
  GuardedOutput out(data.size());
  UINT32 length = 0;
  // An earlier attempt that left the arena nearly full does not starve the
  // next one.
  InflateArenaAlloc(1, INFLATE_ARENA_SIZE - 64);
  ASSERT_EQ(Inflate(body, &out, &length), UNZIP_METHOD_OK);
  EXPECT_TRUE(out.Prefix(data.size()) == data);
}

}  // namespace
}  // namespace unziptest
