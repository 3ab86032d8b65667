// bootsim record and bcf as users run them: both boot record copies shown
// as the firmware reads them, fields changed through FlashRecPut, and the
// bcf.txt FlashRecToBcf writes from the record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

RunResult RunBootsim(const std::string &args) { return simtest::RunProgram(BOOTSIM_PATH, args); }

class BootsimRecordTest : public testing::Test {
 protected:
  // Each test gets its own temporary directory holding one freshly created board; mkdtemp fills in
  // the XXXXXX of pattern, so pattern is the directory name afterwards.
  void SetUp() override {
    char pattern[] = "/tmp/bootsim-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    board = dir + "/board";
    ASSERT_EQ(RunBootsim("new " + board).exitCode, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Overwrites bytes of the boot flash image, as a damaged flash would hold.
  void PatchFlash(uint32_t offset, const std::string &bytes) {
    // Opening with both in and out keeps the file's length and contents, so the write replaces
    // only bytes.size() bytes at offset.
    std::fstream flash(board + "/bootflash.bin", std::ios::in | std::ios::out | std::ios::binary);
    flash.seekp(offset);
    flash.write(bytes.data(), std::streamsize(bytes.size()));
  }

  std::string dir;
  std::string board;
};

// Builds one copy's expected listing: the signal line, then startup, cfg, paf and patch for
// working, current and pre, each indented two spaces. Only working.startup and pre.startup are
// given values here; every other field is shown empty.
std::string CopyFields(const std::string &signalLine, const std::string &working, const std::string &pre) {
  return signalLine + "\n  working.startup=" + working +
         "\n  working.cfg=\n  working.paf=\n  working.patch=\n"
         "  current.startup=\n  current.cfg=\n  current.paf=\n  current.patch=\n"
         "  pre.startup=" +
         pre + "\n  pre.cfg=\n  pre.paf=\n  pre.patch=\n";
}

TEST_F(BootsimRecordTest, SetStoresBothCopiesThroughTheFirmware) {
  RunResult fresh = RunBootsim("record " + board);
  EXPECT_EQ(fresh.exitCode, 0);
  // A new board's flash holds neither copy, so both are reported as erased rather than as a CRC
  // mismatch.
  EXPECT_EQ(fresh.out,
            "main copy (flash 0x860000): invalid: erased\n"
            "backup copy (flash 0x9C0000): invalid: erased\n");

  RunResult set = RunBootsim("record " + board +
                             " set working.startup=cfcard:/v2.cc pre.startup=cfcard:/v1.cc signal=1 count=2 hid=4");
  EXPECT_EQ(set.exitCode, 0);
  std::string fields = CopyFields("  signal=1 count=2 hid=4 hid_started=0", "cfcard:/v2.cc", "cfcard:/v1.cc");
  std::string expected = "main copy (flash 0x860000): valid\n" + fields + "backup copy (flash 0x9C0000): valid\n" + fields;
  EXPECT_EQ(set.out, expected);
  // A separate run that only reads the record shows the same text, so set wrote it to bootsim's
  // flash file rather than just printing it.
  EXPECT_EQ(RunBootsim("record " + board).out, expected);  // kept in the flash image

  // A later set changes only what it names.
  RunResult again = RunBootsim("record " + board + " set count=0x10 pre.startup=");
  // count=0x10 is read as hex and printed in decimal as 16, while signal, hid and working.startup
  // keep the values from the earlier set.
  EXPECT_NE(again.out.find("  signal=1 count=16 hid=4 hid_started=0\n  working.startup=cfcard:/v2.cc\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("  pre.startup=\n"), std::string::npos);
}

TEST_F(BootsimRecordTest, DamagedMainCopyIsShownAndRepairedBySet) {
  ASSERT_EQ(RunBootsim("record " + board + " set working.startup=cfcard:/v1.cc").exitCode, 0);
  // The ten bytes replace "cfcard:/v1" inside the stored working.startup, so the main copy shows
  // cfcard:/XX.cc and its CRC no longer matches.
  PatchFlash(0x860000 + 0x39C, "cfcard:/XX");
  RunResult shown = RunBootsim("record " + board);
  EXPECT_EQ(shown.out.find("main copy (flash 0x860000): invalid: CRC mismatch (stored 0x"), 0u) << shown.out;
  EXPECT_NE(shown.out.find("  working.startup=cfcard:/XX.cc\n"), std::string::npos);
  EXPECT_NE(shown.out.find("backup copy (flash 0x9C0000): valid\n"), std::string::npos);

  // FlashRecGet takes the backup; the stored record is valid in both copies.
  RunResult set = RunBootsim("record " + board + " set signal=1");
  EXPECT_EQ(set.exitCode, 0);
  // set also rewrites the main copy, which gets working.startup=cfcard:/v1.cc from the backup
  // rather than the patched text.
  EXPECT_NE(set.out.find("main copy (flash 0x860000): valid\n  signal=1 count=0 hid=0 hid_started=0\n"
                         "  working.startup=cfcard:/v1.cc\n"),
            std::string::npos)
      << set.out;

  // Zeroing 1918 bytes from offset 2 makes the main copy report "all zero" instead of a CRC
  // mismatch.
  PatchFlash(0x860000 + 2, std::string(1918, '\0'));
  EXPECT_NE(RunBootsim("record " + board).out.find("main copy (flash 0x860000): invalid: all zero\n"),
            std::string::npos);
}

TEST_F(BootsimRecordTest, UsageAndBoardErrors) {
  const struct {
    std::string args;
    int exitCode;
  } cases[] = {
      {"record " + board + " set", 64},
      {"record " + board + " show", 64},
      {"record " + board + " set colour=red", 64},
      {"record " + board + " set count=-1", 64},
      {"record " + board + " set count=0x100000000", 64},
      {"record " + board + " set working.startup=cfcard:/" + std::string(56, 'a'), 64},  // 64 characters
      {"record " + board + " set signal", 64},
      {"record " + dir + "/none", 70},
      {"bcf " + dir + "/none", 70},
  };
  for (const auto &c : cases) EXPECT_EQ(RunBootsim(c.args).exitCode, c.exitCode) << c.args;
  // Nothing was stored by the refused changes.
  EXPECT_NE(RunBootsim("record " + board).out.find("invalid: erased"), std::string::npos);
  // "cfcard:/" is 8 characters, so 55 more make 63, which is accepted; the 56-character case above
  // is 64 and is refused.
  EXPECT_EQ(RunBootsim("record " + board + " set working.startup=cfcard:/" + std::string(55, 'a')).exitCode, 0);
}

TEST_F(BootsimRecordTest, BcfIsWrittenFromTheWorkingSet) {
  RunResult empty = RunBootsim("bcf " + board);  // first configuration: the empty default
  EXPECT_EQ(empty.exitCode, 0);
  // An erased record gives the empty default. Each bcf line is a key, a colon, four spaces and the
  // value, ending in "\n\r".
  EXPECT_EQ(empty.out, "system-software:    \n\rsaved-configuration:    \n\rpaf:    \n\rpatch:    \n\r");

  ASSERT_EQ(RunBootsim("record " + board +
                       " set working.startup=cfcard:/v2.cc working.cfg=cfcard:/v.zip working.patch=ofs1:/p.pat "
                       "current.startup=cfcard:/other.cc")
                .exitCode,
            0);
  RunResult bcf = RunBootsim("bcf " + board);
  EXPECT_EQ(bcf.exitCode, 0);
  // current.startup was set to cfcard:/other.cc but does not appear, because bcf takes only the
  // working fields; the unset working.paf stays empty.
  EXPECT_EQ(bcf.out,
            "system-software:    cfcard:/v2.cc\n\rsaved-configuration:    cfcard:/v.zip\n\rpaf:    \n\r"
            "patch:    ofs1:/p.pat\n\r");
}

}  // namespace
