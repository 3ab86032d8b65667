// AutoChangeBootFile: which kinds copy, which check the package first, and
// what counts as no change.
#include <cstring>
#include <string>

#include "BcfTestSupport.h"

namespace rectest {
namespace {

using AutoChangeBootFileTest = BcfTest;

// Each case starts from a cleared console and a 64-byte field holding Before, then checks the
// return value (1 for a change, 0 for none), the field afterwards and that the console contains
// Message. An empty Message always matches, because find("") returns 0.
TEST_F(AutoChangeBootFileTest, KindsAndValuesDecideTheChange) {
  // Only v2.cc is a usable package on the card. So kind 1 with v3.cc fails the package check,
  // prints the failure and keeps v1.cc.
  PutPackage("cfcard:/v2.cc");
  // 80 characters are offered to a 64-byte field: the "value cut to 63" case expects the first 63
  // 'v's and a terminator.
  const std::string longValue(80, 'v');
  const struct {
    const char *name;
    int kind;
    std::string before;
    const char *value;
    int changed;
    std::string after;
    const char *message;
  } cases[] = {
      {"usable package", 1, "cfcard:/v1.cc", "cfcard:/v2.cc", 1, "cfcard:/v2.cc", ""},
      {"package fails its check", 1, "cfcard:/v1.cc", "cfcard:/v3.cc", 0, "cfcard:/v1.cc",
       "\n\rSet boot file failed!\n"},
      {"same path in another case", 1, "CFCARD:/V2.CC", "cfcard:/v2.cc", 0, "CFCARD:/V2.CC", ""},
      {"paf", 2, "", "cfcard:/a.paf", 1, "cfcard:/a.paf", ""},
      {"saved configuration", 4, "cfcard:/a.cfg", "cfcard:/b.cfg", 1, "cfcard:/b.cfg", ""},
      {"patch", 5, "", "p.pat", 1, "p.pat", ""},
      {"kind 6 like the others", 6, "", "x", 1, "x", ""},
      {"unknown kind", 3, "", "x", 0, "", "\n\rError parameter."},
      {"empty value", 2, "keep", "", 0, "keep", "In AutoChangeBootFile() input parameter is incorrect! \n"},
      {"null value", 2, "keep", nullptr, 0, "keep", "In AutoChangeBootFile() input parameter is incorrect! \n"},
      {"value cut to 63", 2, "", longValue.c_str(), 1, std::string(63, 'v'), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ClearConsole();
    char field[BOOT_PATH_SIZE];
    SetPath(field, c.before);
    EXPECT_EQ(AutoChangeBootFile(c.kind, field, c.value), c.changed);
    EXPECT_EQ(Field(field), c.after);
    EXPECT_NE(Console().find(c.message), std::string::npos) << Console();
  }
  // A null field is refused with 0, even for an accepted kind and value.
  EXPECT_EQ(AutoChangeBootFile(2, nullptr, "x"), 0);
}

// A field that fills all 64 bytes is compared within them only.
TEST_F(AutoChangeBootFileTest, FullFieldIsComparedWithinItsBytes) {
  char fields[2][BOOT_PATH_SIZE];
  std::memset(fields[0], 'a', BOOT_PATH_SIZE);
  std::memset(fields[1], 'b', BOOT_PATH_SIZE);
  // fields[0] is 64 'a's with no terminator, and the value equals them, so no change is reported.
  // fields[1] still starting with 'b' shows nothing was written past the first field.
  EXPECT_EQ(AutoChangeBootFile(2, fields[0], std::string(64, 'a').c_str()), 0);
  EXPECT_EQ(fields[1][0], 'b');
}

}  // namespace
}  // namespace rectest
