// Where startup error codes land, and their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/SearchArray.h"
#include "boot/StartupError.h"
#include "Library/BootupCC/boot/SharedAreaFixture.h"

namespace pkgtest {
namespace {

using StartupErrorTest = SharedAreaTest;

// Attempts 1 to 9 walk backwards through the last three bytes of each 64-byte slot, three attempts
// to a slot. Attempt 4, for example, gives slot 1 byte 63, which is offset 64 * 1 + 63 = 127.
// Attempt 0 and any attempt above 9 leave all 192 bytes zero.
TEST_F(StartupErrorTest, StartupErrorPlacementByAttempt) {
  // Attempt N -> (slot, byte); -1 stores nothing.
  const struct {
    uint32_t attempt;
    int slot;
    int byte;
  } cases[] = {{0, -1, 0},  {1, 0, 63}, {2, 0, 62}, {3, 0, 61}, {4, 1, 63}, {5, 1, 62},
               {6, 1, 61},  {7, 2, 63}, {8, 2, 62}, {9, 2, 61}, {10, -1, 0}, {0xFFFFFFFF, -1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attempt);
    // Clearing before each case makes every case start from 192 zero bytes, so a byte left by an
    // earlier attempt cannot pass for this one.
    SearchArrayClear();
    SetBootAttempt(c.attempt);
    RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
    std::vector<uint8_t> expected(192, 0);
    if (c.slot >= 0) expected[64 * c.slot + c.byte] = STARTUP_ERROR_PACKAGE_OPEN;
    EXPECT_EQ(SearchBytes(), expected);
  }
}

// gStartupErrorText is indexed by startup error code. Code 0 is the normal-start text, 8 and 9 are
// the extbios and basebios update texts, and 10 and 11 are the rps check and uncompress texts.
TEST(StartupErrorText, TableInCodeOrder) {
  const char *expected[] = {"The board start normally.\n",
                            "Reading FLASH description error.\n",
                            "Startup error record buffer full.\n",
                            "The packer length check error.\n",
                            "The packer open error.\n",
                            "The packer CRC check error.\n",
                            "The packer BIN id error.\n",
                            "The packer BIN CRC error.\n",
                            "Update the extbios error.\n",
                            "Update the basebios error.\n",
                            "The rps file check error.\n",
                            "The rps file uncompress error.\n",
                            "The 150e logic load error.\n",
                            "The FPGA logic load error.\n",
                            "The CPLD logic load error.\n",
                            "Max error number.\n"};
  for (uint32_t code = 0; code < STARTUP_ERROR_COUNT; ++code) EXPECT_STREQ(gStartupErrorText[code], expected[code]);
}

}  // namespace
}  // namespace pkgtest
