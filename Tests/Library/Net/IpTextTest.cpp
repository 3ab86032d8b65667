// Dotted-decimal address text: what is accepted, what is refused and with
// which console message.
#include <gtest/gtest.h>

#include <string>

#include "Support/BoardFixture.h"

#include <Library/NetLib.h>

namespace {

const char kInvalid[] = "IP address is invalid,please input again\n";
const char kNotDigit[] = "IP invalid : because of having character isn't integer\n";
const char kTooLarge[] = "The integer in IP address must less than 255\n";
const char kTooLong[] = "The lenth of IpString longer than 16,error!\n";

struct TextCase {
  const char *text;
  bool accepted;
  UINT8 address[4];
  const char *message;
};

class IpTextTest : public simtest::BoardTest, public testing::WithParamInterface<TextCase> {};

TEST_P(IpTextTest, ParsesOrRefusesWithItsMessage) {
  const TextCase &c = GetParam();
  UINT8 address[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EFI_STATUS status = AsciiIpTextToAddress(c.text, address);
  if (c.accepted) {
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(address), 4), std::string(reinterpret_cast<const char *>(c.address), 4));
    EXPECT_EQ(Console(), "");
  } else {
    EXPECT_EQ(status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(Console(), c.message);
    // A refused text leaves the caller's bytes alone.
    EXPECT_EQ(address[0], 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IpTextTest,
    testing::Values(TextCase{"192.168.1.10", true, {192, 168, 1, 10}, ""},
                    TextCase{"0.0.0.0", true, {0, 0, 0, 0}, ""},
                    // Three numbers and a trailing dot: the last byte is 0.
                    TextCase{"192.168.1.", true, {192, 168, 1, 0}, ""},
                    // An empty number is 0.
                    TextCase{"10..2.3", true, {10, 0, 2, 3}, ""},
                    TextCase{"255.255.255.254", true, {255, 255, 255, 254}, ""},
                    TextCase{"192.168.1", false, {}, kInvalid},
                    TextCase{"192.168.1.10.5", false, {}, kInvalid},
                    TextCase{"192.168.1.10.", false, {}, kInvalid},
                    TextCase{"", false, {}, kInvalid},
                    // A last byte of 255 is the broadcast address.
                    TextCase{"10.0.0.255", false, {}, kInvalid},
                    TextCase{"192.168.a.1", false, {}, kNotDigit},
                    TextCase{"192.168.1.1 ", false, {}, kNotDigit},
                    TextCase{"-1.2.3.4", false, {}, kNotDigit},
                    TextCase{"192.168.256.1", false, {}, kTooLarge},
                    // Digits enough to wrap a 32-bit product around to a
                    // small number are refused at the first part over 255.
                    TextCase{"4294967297.0.0.1", false, {}, kTooLarge},
                    TextCase{"1.2.3.99999999999999999999", false, {}, kTooLarge},
                    // Leading zeros do not grow the value.
                    TextCase{"1.2.3.0000000000000000000009", true, {1, 2, 3, 9}, ""},
                    TextCase{"000000000000000000000000000001.2.3.4", false, {}, kTooLong},
                    TextCase{"1.2.3.000000000000000000000000004", false, {}, kTooLong}),
    [](const testing::TestParamInfo<TextCase> &info) { return "Case" + std::to_string(info.index); });

TEST(IpTextWideTest, WideTextParsesTheSameWay) {
  // No console output is expected, so no board is needed here... except
  // for the messages of refused texts, which are not reached.
  UINT8 address[4] = {};
  sim::Board board;
  UefiLibConstructor(nullptr, board.core.SystemTable());
  EXPECT_EQ(IpTextToAddress(u"10.1.2.77", address), EFI_SUCCESS);
  EXPECT_EQ(address[3], 77);
  EXPECT_EQ(IpTextToAddress(u"10.1.2.77x", address), EFI_INVALID_PARAMETER);
  // Long texts are fine in the wide form: only the ASCII form has the limit.
  EXPECT_EQ(IpTextToAddress(u"000000000000000000000000000010.1.2.3", address), EFI_SUCCESS);
  EXPECT_EQ(address[0], 10);
}

}  // namespace
