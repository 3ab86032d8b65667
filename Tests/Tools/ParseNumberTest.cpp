// The tools' one number parser: C notation, a bound, and nothing a shell
// user could mistype into a different number.
#include <gtest/gtest.h>

#include "Common/ParseNumber.h"

namespace {

TEST(ParseNumber, ReadsCNotationUpToItsBound) {
  struct {
    const char *text;
    uint64_t max;
    uint64_t value;
  } const accepted[] = {
      {"0", 0, 0},
      {"65535", 0xFFFF, 65535},
      {"0xFFFF", 0xFFFF, 65535},
      {"0Xff", 0xFF, 255},
      {"010", 0xFF, 8},  // a leading 0 is octal, as in C
      {"0xFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
  };
  for (const auto &c : accepted) {
    uint64_t value = 12345;
    EXPECT_TRUE(tools::ParseNumber(c.text, c.max, &value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ParseNumber, RefusesSignsSpacesJunkAndValuesPastTheBound) {
  struct {
    const char *text;
    uint64_t max;
  } const refused[] = {
      {"", UINT64_MAX},
      {"-1", UINT64_MAX},  // strtoull would wrap it to the largest value
      {"+1", UINT64_MAX},
      {" 1", UINT64_MAX},
      {"1 ", UINT64_MAX},
      {"0x", UINT64_MAX},
      {"12abc", UINT64_MAX},
      {"08", UINT64_MAX},  // not octal
      {"65536", 0xFFFF},
      {"0x100000000", 0xFFFFFFFFu},
      {"18446744073709551616", UINT64_MAX},  // beyond 64 bits
  };
  for (const auto &c : refused) {
    uint64_t value = 12345;
    EXPECT_FALSE(tools::ParseNumber(c.text, c.max, &value)) << c.text;
    EXPECT_EQ(value, 12345u) << "a refused number changed the value: " << c.text;
  }
}

}  // namespace
