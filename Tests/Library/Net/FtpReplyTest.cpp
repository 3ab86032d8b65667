// The reply parser's pure parts: finding a reply's last line, reading
// decimal numbers, and the passive reply's address and port.
#include <gtest/gtest.h>

#include <string>

#include "Support/BoardFixture.h"

#include "FtpClient.h"

namespace {

// Input text, whether it holds a complete reply, the offset of its last line and the offset of
// that line's line feed.
struct LastLineCase {
  const char *held;
  bool complete;
  UINT32 lineStart;
  UINT32 lineFeed;
};

class FtpReplyLastLineTest : public testing::TestWithParam<LastLineCase> {};

TEST_P(FtpReplyLastLineTest, FindsTheLineWithoutAHyphenAfterItsCode) {
  const LastLineCase &c = GetParam();
  std::string held = c.held;
  // The 99 values show whether the outputs were written; start is checked in every case, feed only
  // when the reply is complete.
  UINT32 start = 99, feed = 99;
  EXPECT_EQ(FtpReplyFindLastLine(held.data(), UINT32(held.size()), &start, &feed), c.complete ? TRUE : FALSE);
  EXPECT_EQ(start, c.lineStart);
  if (c.complete) {
    EXPECT_EQ(feed, c.lineFeed);
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, FtpReplyLastLineTest,
                         testing::Values(LastLineCase{"220 ready\r\n", true, 0, 10},
                                         LastLineCase{"220-a\r\n220-b\r\n220 c\r\n", true, 14, 20},
                                         LastLineCase{"220-a\r\n220 c", false, 7, 0},
                                         LastLineCase{"", false, 0, 0},
                                         LastLineCase{"150 go\r\n226 done\r\n", true, 0, 7},
                                         // Lines too short to have a fourth
                                         // character end the reply, without
                                         // looking past their line feed.
                                         LastLineCase{"22\n-", true, 0, 2},
                                         LastLineCase{"\n", true, 0, 0}));

// Leading spaces, carriage returns and line feeds are skipped, reading stops at the first
// non-digit, no digits gives 0, and values past 32 bits saturate at 0xFFFFFFFF.
TEST(ParseDecimalTest, SkipsBlanksReadsDigitsAndSaturates) {
  EXPECT_EQ(ParseDecimal("213"), 213u);
  EXPECT_EQ(ParseDecimal(" \r\n 1048576 bytes"), 1048576u);
  EXPECT_EQ(ParseDecimal("abc"), 0u);
  EXPECT_EQ(ParseDecimal(""), 0u);
  EXPECT_EQ(ParseDecimal("4294967295"), 4294967295u);
  EXPECT_EQ(ParseDecimal("4294967296"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseDecimal("99999999999999999999"), 0xFFFFFFFFu);
}

struct PassiveCase {
  const char *text;
  bool found;
  UINT8 address[4];
  UINT16 port;
};

class FtpPassiveReplyTest : public simtest::BoardTest, public testing::WithParamInterface<PassiveCase> {};

TEST_P(FtpPassiveReplyTest, TakesAddressAndPortFromTheParentheses) {
  const PassiveCase &c = GetParam();
  std::string text = c.text;
  UINT8 address[4] = {};
  UINT16 port = 0;
  EFI_STATUS status = FtpParsePassiveReply(text.data(), address, &port);
  if (!c.found) {
    EXPECT_EQ(status, EFI_NOT_FOUND);
    return;
  }
  ASSERT_EQ(status, EFI_SUCCESS);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(address[i], c.address[i]);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FtpPassiveReplyTest,
    testing::Values(PassiveCase{"Entering Passive Mode (10,0,0,10,117,48)", true, {10, 0, 0, 10}, 30000},
                    PassiveCase{"Entering Passive Mode (127,0,0,1,0,21).", true, {127, 0, 0, 1}, 21},
                    PassiveCase{"=(192,168,1,2,255,255)", true, {192, 168, 1, 2}, 65535},
                    PassiveCase{"Entering Passive Mode 10,0,0,10,117,48", false, {}, 0},
                    PassiveCase{"(10,0,0,10,117)", false, {}, 0},
                    PassiveCase{"(10,0,0,10)", false, {}, 0},
                    PassiveCase{"(10,0,0", false, {}, 0},
                    PassiveCase{"(10,0,0,255,1,2)", false, {}, 0},
                    PassiveCase{"(10,0,0,300,1,2)", false, {}, 0},
                    // Port numbers beyond a byte would wrap the port.
                    PassiveCase{"(10,0,0,10,256,1)", false, {}, 0},
                    PassiveCase{"(10,0,0,10,1,99999999999)", false, {}, 0},
                    PassiveCase{"(10,0,0,10,1,2\n)", false, {}, 0}),
    [](const testing::TestParamInfo<PassiveCase> &info) { return "Case" + std::to_string(info.index); });

}  // namespace
