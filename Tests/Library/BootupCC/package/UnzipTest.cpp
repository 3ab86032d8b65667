// bUnzipPlus: the named method and its message, detection when the method
// is not named or fails, the argument check, the failure warning and the
// elapsed milliseconds from the free-running counter.
#include <gtest/gtest.h>

#include <functional>

#include "UnzipTestSupport.h"
#include "package/Unzip.h"

namespace unziptest {
namespace {

constexpr const char *kWarning = "WARNING: the compresstype is unsupport or unzip error !\n";

std::string Message(const char *format, uint32_t length, uint32_t ms) {
  char text[160];
  std::snprintf(text, sizeof(text), format, length, ms);
  return text;
}

struct Layout {
  const char *name;
  uint32_t method;
  std::function<Bytes(const Bytes &)> make;
  const char *namedMessage;
  const char *detectMessage;
};

const Layout kLayouts[] = {
    {"zlib", UNZIP_METHOD_INFLATE, [](const Bytes &d) { return ZlibBody(d); },
     "<bUnzipPlus> tool: inflate, inflate 0x%x bytes, used 0x%x (ms)\n",
     "<bUnzipPlus> tool: inflate, unzipped 0x%x bytes, used 0x%x (ms)\n"},
    {"lzw", UNZIP_METHOD_DECOMPRESS, [](const Bytes &d) { return CcpackLzwBody(d); },
     "<bUnzipPlus> tool: decompress, unzipped  0x%x bytes, used 0x%x (ms)\n",
     "<bUnzipPlus> tool: decompress, unzipped 0x%x bytes, used 0x%x (ms)\n"},
    {"lzma", UNZIP_METHOD_LZMA, [](const Bytes &d) { return CcpackLzmaBody(d); },
     "<bUnzipPlus> tool: lzmadecode, decode 0x%x bytes, used 0x%x (ms)\n",
     "<bUnzipPlus> tool: lzmadecode, decode 0x%x bytes, used 0x%x (ms)\n"},
};

class BUnzipPlusTest : public UnzipTest {
 protected:
  // Expands body with the method into a fresh guarded destination and
  // checks the result against data; returns the console text.
  std::string ExpectExpands(const Bytes &body, uint32_t method, const Bytes &data) {
    ClearConsole();
    GuardedOutput out(data.size() + 64);
    UINT32 length = 0xDEAD;
    EXPECT_EQ(bUnzipPlus(UINT32(body.size()), body.data(), out.Data(), &length, out.MaxLen(), method), 1u);
    EXPECT_EQ(length, data.size());
    EXPECT_TRUE(out.Prefix(data.size()) == data);
    EXPECT_TRUE(out.GuardIntact());
    return Console();
  }
};

TEST_F(BUnzipPlusTest, ExpandsEachLayoutByItsNamedMethodWithItsMessage) {
  Bytes data = MakeContent(Content::kMixed, 50000);
  for (const Layout &layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    EXPECT_EQ(ExpectExpands(layout.make(data), layout.method, data), Message(layout.namedMessage, 50000, 0));
  }
}

TEST_F(BUnzipPlusTest, DetectsTheLayoutForAnyOtherMethodNumber) {
  Bytes data = MakeContent(Content::kText, 7000);
  for (const Layout &layout : kLayouts) {
    for (uint32_t method : {0u, 4u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string(layout.name) + " method " + std::to_string(method));
      EXPECT_EQ(ExpectExpands(layout.make(data), method, data), Message(layout.detectMessage, 7000, 0));
    }
  }
}

TEST_F(BUnzipPlusTest, ExpandsABodyNamedWithTheWrongMethodByDetecting) {
  Bytes data = MakeContent(Content::kMixed, 20000, 3);
  for (const Layout &layout : kLayouts) {
    for (const Layout &named : kLayouts) {
      if (&named == &layout) continue;
      SCOPED_TRACE(std::string(layout.name) + " named " + named.name);
      EXPECT_EQ(ExpectExpands(layout.make(data), named.method, data), Message(layout.detectMessage, 20000, 0));
    }
  }
}

TEST_F(BUnzipPlusTest, RefusesMissingArgumentsBeforeTryingAnyMethod) {
  Bytes body = ZlibBody(MakeContent(Content::kText, 100));
  uint8_t out[256];
  UINT32 length = 77;
  struct Case {
    const char *name;
    UINT32 srcLen;
    const UINT8 *src;
    UINT8 *dst;
    UINT32 *dstLen;
  } cases[] = {
      {"no source", UINT32(body.size()), nullptr, out, &length},
      {"no destination", UINT32(body.size()), body.data(), nullptr, &length},
      {"no length output", UINT32(body.size()), body.data(), out, nullptr},
      {"empty source", 0, body.data(), out, &length},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearConsole();
    uint64_t readsBefore = counter.LowReads();
    EXPECT_EQ(bUnzipPlus(c.srcLen, c.src, c.dst, c.dstLen, sizeof(out), UNZIP_METHOD_INFLATE), 0u);
    EXPECT_EQ(Console(), "<bUnzipPlus> Fatal error, input parameter error in bUnzipPlus\n");
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(counter.LowReads(), readsBefore);  // no method ran
  }
}

TEST_F(BUnzipPlusTest, WarnsAndFailsWhenNoMethodReadsTheBody) {
  Bytes unknownSize = CcpackLzmaBody(MakeContent(Content::kText, 3000));
  SetLzmaSize(&unknownSize, ~0ull);
  Bytes random = MakeContent(Content::kRandom, 3000, 9);
  for (const Bytes *body : {&unknownSize, &random}) {
    for (uint32_t method : {0u, 1u, 2u, 3u, 9u}) {
      SCOPED_TRACE(method);
      ClearConsole();
      GuardedOutput out(8192);
      UINT32 length = 77;
      EXPECT_EQ(bUnzipPlus(UINT32(body->size()), body->data(), out.Data(), &length, out.MaxLen(), method), 0u);
      EXPECT_EQ(Console(), kWarning);
      EXPECT_EQ(length, 77u);
      EXPECT_TRUE(out.GuardIntact());
    }
  }
}

TEST_F(BUnzipPlusTest, ABodyLongerThanTheMaximumFailsByEveryMethod) {
  Bytes data = MakeContent(Content::kMixed, 10000, 5);
  for (const Layout &layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Bytes body = layout.make(data);
    ClearConsole();
    GuardedOutput out(data.size() - 1);
    UINT32 length = 77;
    EXPECT_EQ(bUnzipPlus(UINT32(body.size()), body.data(), out.Data(), &length, out.MaxLen(), layout.method), 0u);
    EXPECT_EQ(Console(), kWarning);
    EXPECT_TRUE(out.GuardIntact());
  }
}

// Each reading of the stub counter moves it on by `step` ticks; at 1 MHz a
// millisecond is 1000 ticks.
TEST_F(BUnzipPlusTest, ElapsedTimeIsCountedFromTheStartOfTheMethodThatSucceeded) {
  Bytes data = MakeContent(Content::kText, 4000);
  struct Case {
    const char *name;
    Bytes body;
    uint32_t method;
    const char *message;
  } cases[] = {
      // start, end: one step
      {"named", CcpackLzwBody(data), UNZIP_METHOD_DECOMPRESS, kLayouts[1].namedMessage},
      // start, (named lzma fails), detect inflate succeeds, end: one step
      {"detected inflate", ZlibBody(data), UNZIP_METHOD_LZMA, kLayouts[0].detectMessage},
      // start, inflate fails, new start, decompress fails, new start, end
      {"detected lzma", CcpackLzmaBody(data), 0, kLayouts[2].detectMessage},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    counter.Set(0x1000, 7000);
    EXPECT_EQ(ExpectExpands(c.body, c.method, data), Message(c.message, 4000, 7));
  }
}

TEST_F(BUnzipPlusTest, MillisecondsFollowTheCounterClockRegister) {
  Bytes data = MakeContent(Content::kText, 1000);
  Bytes body = CcpackLzwBody(data);
  struct Case {
    const char *name;
    uint32_t r, f;
    uint64_t step;
    uint32_t ms;
  } cases[] = {
      {"1 MHz", 25, 4, 5000, 5},
      {"250 MHz", 1, 40, 250000u * 3, 3},
      // A zero divider field stands for the rate after a reset (100 MHz).
      {"R field zero", 0, 40, 100000u * 7, 7},
      {"F field zero", 25, 0, 100000u * 7, 7},
      // 25 MHz x 4095 / 4 does not fit 32 bits: 25,593,750 ticks a ms.
      {"rate above 32 bits", 1, 4095, 25593750ull * 9, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetCounterClock(c.r, c.f);
    counter.Set(0, c.step);
    EXPECT_EQ(ExpectExpands(body, UNZIP_METHOD_DECOMPRESS, data), Message(kLayouts[1].namedMessage, 1000, c.ms));
  }
}

TEST_F(BUnzipPlusTest, ElapsedTimeKeepsWrapsOfTheLowWord) {
  Bytes data = MakeContent(Content::kText, 1000);
  Bytes body = CcpackLzwBody(data);
  // A reading that sees the high word move takes the low word again (one
  // more step). A short wrap: readings 0xFFFFD000 and 0x1_00001000.
  counter.Set(0xFFFFD000u, 0x2000);
  EXPECT_EQ(ExpectExpands(body, UNZIP_METHOD_DECOMPRESS, data), Message(kLayouts[1].namedMessage, 1000, 16));
  // Expansions longer than a wrap of the low word (17 s at 250 MHz): steps
  // of 5 x 2^32 ticks put the two readings 10 x 2^32 ticks apart.
  counter.Set(0, 5ull << 32);
  uint32_t ms = uint32_t((10ull << 32) / 1000);
  EXPECT_EQ(ExpectExpands(body, UNZIP_METHOD_DECOMPRESS, data), Message(kLayouts[1].namedMessage, 1000, ms));
}

}  // namespace
}  // namespace unziptest
