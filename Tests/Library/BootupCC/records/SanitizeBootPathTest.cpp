// Which 64-byte path fields survive sanitizing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/SanitizeBootPath.h"

namespace {

// One case: the bytes are copied to the start of a zeroed 64-byte field, and `kept` says whether
// sanitizing must leave the field untouched.
struct PathCase {
  const char *name;
  std::string field;  // up to 64 bytes; the rest of the field is zero
  bool kept;
};

TEST(SanitizeBootPath, KeepsOnlyTerminatedPathsOnTheTwoDevices) {
  // "cfcard:/" is 8 characters and 55 more make 63, so byte 64 stays zero as the terminator.
  // Appending "b" fills all 64 bytes and leaves no NUL.
  const std::string longest = "cfcard:/" + std::string(55, 'a');  // 63 characters
  const PathCase cases[] = {
      {"cfcard path", "cfcard:/vrp.cc", true},
      {"ofs1 path", "ofs1:/vrp.cc", true},
      {"prefix alone is enough", "cfcard:", true},
      {"63 characters", longest, true},
      {"64 characters, no NUL", longest + "b", false},
      {"upper case", "CFCARD:/vrp.cc", false},
      {"mfs path", "mfs:/vrp.cc", false},
      {"absolute path", "/vrp.cc", false},
      {"empty", "", false},
      {"erased flash", std::string(64, '\xFF'), false},
      {"prefix cut short", "cfcar", false},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.name);
    char field[64];
    // The zero fill supplies the terminator for every case shorter than 64 bytes. The erased-flash
    // and 64-character cases fill the whole field and get none.
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, c.field.data(), c.field.size());
    char before[64];
    std::memcpy(before, field, sizeof(field));
    SanitizeBootPath(field);
    if (c.kept) {
      EXPECT_EQ(std::memcmp(field, before, sizeof(field)), 0);
    } else {
      // A rejected field is emptied by zeroing its first byte alone, so the old text remains in
      // bytes 1 to 63.
      EXPECT_EQ(field[0], 0);
      EXPECT_EQ(std::memcmp(field + 1, before + 1, sizeof(field) - 1), 0) << "only the first byte changes";
    }
  }
}

TEST(SanitizeBootPath, SetCoversTheFirstSixFieldsOnly) {
  BOOT_FILE_SET set;
  // Filling with 'x' gives every field no NUL and no device prefix, so each field the function
  // visits is rejected. szPath6 keeping its 'x' shows that the seventh field is not visited.
  std::memset(&set, 'x', sizeof(set));
  SanitizeBootFileSet(&set);
  const char *fields[] = {set.szStartupFile, set.szCfgFile, set.szPafFile, set.szPath3, set.szPatchFile, set.szPath5};
  for (const char *field : fields) EXPECT_EQ(field[0], 0);
  EXPECT_EQ(set.szPath6[0], 'x');
}

TEST(SanitizeBootPath, TerminateEmptiesOnlyFieldsWithoutNul) {
  BOOT_FILE_SET set;
  std::memset(&set, 0, sizeof(set));
  // "mfs:/a.cc" would be rejected by sanitizing, but it is kept here. Terminating only empties
  // fields with no NUL in their 64 bytes, and the zeroed set ends this one.
  std::memcpy(set.szStartupFile, "mfs:/a.cc", 9);
  std::memset(set.szCfgFile, 'c', sizeof(set.szCfgFile));
  std::memset(set.szPath6, 'z', sizeof(set.szPath6));
  TerminateBootFileSet(&set);
  EXPECT_STREQ(set.szStartupFile, "mfs:/a.cc");
  EXPECT_EQ(set.szCfgFile[0], 0);
  EXPECT_EQ(set.szPath6[0], 'z');
}

}  // namespace
