// The line, key and length rules of the boot configuration file's text.
#include <cstring>
#include <string>

#include "BcfTestSupport.h"
#include "records/BcfParse.h"

namespace rectest {
namespace {

// Parse runs BcfParseText over a zeroed record and returns only its working boot file set.
class BcfParseTest : public BcfTest {
 protected:
  // The working set parsed from Text.
  BOOT_FILE_SET Parse(const std::string &text) {
    FlashRec record;
    // The zeroing matters: every field the text never names is expected to read back as an empty
    // string.
    std::memset(&record, 0, sizeof(record));
    BcfParseText(text.c_str(), &record);
    return record.stWorkingBootFile;
  }
};

// The value is taken from the keyword's length counted from the line start, and blanks are dropped
// anywhere in it. For "xsystem-software:cfcard:/v1.cc", offset 16 is the colon, so the value
// starts ":cfcard". Each keyword has its own acceptance test. A rejected value keeps the earlier
// field (v2.cc survives v3.bin) and prints a "Cannot find" line.
TEST_F(BcfParseTest, KeywordsTakeTheirValueFromAfterTheKeywordsLength) {
  const struct {
    const char *name;
    std::string text;
    std::string startup, cfg, paf, patch;
    const char *message;  // console text the case must show, or ""
  } cases[] = {
      {"all four, blanks anywhere",
       "system-software:  cfcard:/v1.cc\nsaved-configuration:\tcfcard:/a b.cfg\npaf: cfcard:/x.paf\n"
       "patch:cfcard:/p.pat\n",
       "cfcard:/v1.cc", "cfcard:/ab.cfg", "cfcard:/x.paf", "cfcard:/p.pat",
       "pPath->stWorkingBootFile.szCfgFile = cfcard:/ab.cfg!\n"},
      {"upper case keyword and extension", "SYSTEM-SOFTWARE:CFCARD:/V2.CC\nSaved-Configuration:c.ZIP\n",
       "CFCARD:/V2.CC", "c.ZIP", "", "", ""},
      {"one character in front: the value keeps the colon", "xsystem-software:cfcard:/v1.cc\n", ":cfcard:/v1.cc",
       "", "", "", ""},
      {"values that fail their test", "system-software:cfcard:/v1.bin\nsaved-configuration:a.txt\npaf:abcde\npatch:p.pa\n",
       "", "", "", "", "Cannot find patch in bcf!\n"},
      {"empty values", "system-software:\npaf:\n", "", "", "", "", "Cannot find paf in bcf !\n"},
      {"paf needs a dot among its last four", "paf:a.b\npaf:a.bcde\n", "", "", "a.b", "", "Cannot find paf in bcf !\n"},
      {"the last accepted value wins", "system-software:v1.cc\nsystem-software:v2.cc\nsystem-software:v3.bin\n",
       "v2.cc", "", "", "", "Cannot find system software in bcf!\n"},
      {"a last line without line feed is ignored", "system-software:v1.cc\npatch:p.pat", "v1.cc", "", "", "", ""},
      {"carriage returns and a blank line", "system-software:v1.cc\r\n\r\npatch:p.pat\r\n", "v1.cc", "", "", "p.pat",
       ""},
      {"lines with no keyword are ignored", "# comment\nboot: v9.cc\npatch:p.pat\n", "", "", "", "p.pat", ""},
      {"a value is cut to 63 characters", "paf:" + std::string(70, 'a') + ".b\n", "", "", std::string(63, 'a'), "", ""},
      {"a NUL ends the text", std::string("system-software:v1.cc\n\0patch:p.pat\n", 36), "v1.cc", "", "", "", ""},
  };
  // For each case the console is cleared, the text parsed and all four fields compared. An empty
  // message matches any console.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ClearConsole();
    BOOT_FILE_SET set = Parse(c.text);
    EXPECT_EQ(Field(set.szStartupFile), c.startup);
    EXPECT_EQ(Field(set.szCfgFile), c.cfg);
    EXPECT_EQ(Field(set.szPafFile), c.paf);
    EXPECT_EQ(Field(set.szPatchFile), c.patch);
    EXPECT_NE(Console().find(c.message), std::string::npos) << Console();
  }
}

// A 135-character line is still parsed. One more character, 136, stops parsing with a message:
// lines before it keep their values, and lines after it are never read.
TEST_F(BcfParseTest, ALineOf136CharactersEndsParsing) {
  std::string value135 = "paf:" + std::string(128, 'a') + ".b";  // 4 + 128 + 2 = 134
  value135 += "c";                                                 // 135, still a "." among the last four
  ASSERT_EQ(value135.size(), 135u);
  BOOT_FILE_SET set = Parse(value135 + "\npatch:p.pat\n");
  // Only the first 63 characters of the 131-character value fit into the 64-byte field.
  EXPECT_EQ(Field(set.szPafFile), value135.substr(4, 63));
  EXPECT_EQ(Field(set.szPatchFile), "p.pat");
  EXPECT_EQ(Console().find("longer than 135B"), std::string::npos);

  // The same line with "d" appended is 136 characters long: "v1.cc" before it is kept, but "p.pat"
  // after it is lost.
  set = Parse("system-software:v1.cc\n" + value135 + "d\npatch:p.pat\n");
  EXPECT_EQ(Field(set.szStartupFile), "v1.cc");  // lines before it stay parsed
  EXPECT_EQ(Field(set.szPatchFile), "");
  EXPECT_NE(Console().find("\n\rThe path name of boot file is longer than 135B, please make it shorter!"),
            std::string::npos);
}

// Forty-nine empty lines still let the patch line parse; the fiftieth empty line ends parsing
// first.
TEST_F(BcfParseTest, FiftyEmptyLinesEndParsing) {
  EXPECT_EQ(Field(Parse(std::string(49, '\n') + "patch:p.pat\n").szPatchFile), "p.pat");
  EXPECT_EQ(Field(Parse(std::string(50, '\n') + "patch:p.pat\n").szPatchFile), "");
  // Lines of blanks only are empty lines too.
  std::string blanks;
  // Each " \t\r\n" group is one line of blanks only. Fifty of them stop parsing just as 50 bare
  // line feeds do.
  for (int i = 0; i < 50; ++i) blanks += " \t\r\n";
  EXPECT_EQ(Field(Parse(blanks + "patch:p.pat\n").szPatchFile), "");
}

// BcfFileToPath handles one line. Given a null line, it prints the refusal and leaves the record
// untouched.
TEST_F(BcfParseTest, NullLineIsRefused) {
  FlashRec record;
  std::memset(&record, 0, sizeof(record));
  BcfFileToPath(nullptr, &record);
  EXPECT_NE(Console().find("In BcfFileToPath() pathstr parameter is incorrect!\n"), std::string::npos);
}

}  // namespace
}  // namespace rectest
