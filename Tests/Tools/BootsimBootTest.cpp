// bootsim boot as users run it, with packages built by ccpack: the
// os-started line and the board report, the image dump, the OS's
// confirmation (or not), the boot attempt's error codes, following a
// reset, and the options' usage errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>
#include <string>

#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

RunResult RunBootsim(const std::string &args) { return simtest::RunProgram(BOOTSIM_PATH, args); }
RunResult RunCcpack(const std::string &args) { return simtest::RunProgram(CCPACK_PATH, args); }

using simtest::LastLine;

class BootsimBootTest : public testing::Test {
 protected:
  // The package carries only an RPS member; the board is made empty, and packages reach it only
  // through put.
  void SetUp() override {
    char pattern[] = "/tmp/bootsim-boot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::ofstream os(Path("os.bin"), std::ios::binary);
    for (int line = 0; line < 3000; ++line) os << "line " << line << " of the operating-system image\n";
    os.close();
    ASSERT_EQ(RunCcpack("build -o " + Path("v1.cc") + " rps/lzma=" + Path("os.bin")).exitCode, 0);
    ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Path(const std::string &name) const { return dir + "/" + name; }
  std::string Board() const { return Path("board"); }
  // A failed ASSERT in this void helper returns from the helper only, and the test goes on.
  void PutOnOfs1(const std::string &local, const std::string &name) {
    ASSERT_EQ(RunBootsim("put " + Board() + " " + Path(local) + " ofs1:/" + name).exitCode, 0);
  }
  std::string ImageSha256() { return simtest::RunProgram("sha256sum", Path("os.bin")).out.substr(0, 64); }

  std::string dir;
};

TEST_F(BootsimBootTest, AStartEndsWithTheImagesLengthDigestAndPackageAfterTheReport) {
  PutOnOfs1("v1.cc", "v1.cc");
  // --dump-os writes the started image to dump.bin, compared byte for byte with os.bin at the end.
  RunResult r = RunBootsim("boot " + Board() + " --dump-os " + Path("dump.bin"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Entry address, os.bin's size in bytes, its digest and the package's path, up to the time,
  // which is checked separately.
  std::string expected = "bootsim: outcome=os-started entry=0x80900000 length=" +
                         std::to_string(std::filesystem::file_size(Path("os.bin"))) + " sha256=" + ImageSha256() +
                         " package=ofs1:/v1.cc time=";
  EXPECT_EQ(LastLine(r.out).rfind(expected, 0), 0u) << LastLine(r.out);
  EXPECT_TRUE(std::regex_search(LastLine(r.out), std::regex("time=[0-9]+\\.[0-9]{6}s$")));
  // The leading line feed makes the match start at the beginning of a line.
  EXPECT_NE(r.out.find("\nbootsim: package started: ofs1:/v1.cc\n"), std::string::npos);
  // With no failed attempt slot 0 is free and its three codes are 0.
  EXPECT_NE(r.out.find("bootsim: search array slot 0: (free) errors 0 0 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("bootsim: boot record: working ofs1:/v1.cc signal 1 count 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("bootsim: the OS confirmed its start: version-back count reset to 0\n"), std::string::npos);
  EXPECT_EQ(simtest::ReadWholeFile(Path("dump.bin")), simtest::ReadWholeFile(Path("os.bin")));
}

// An OS that never confirms: each boot counts one more, and the report
// warns before the boot that falls back.
TEST_F(BootsimBootTest, WithoutTheOsConfirmingTheCountGrowsAndTheReportWarnsOfTheFallBack) {
  PutOnOfs1("v1.cc", "v1.cc");
  std::string counts;
  // Three boots without confirmation: the count left grows 0, 1, 2, giving "012", and only the
  // third boot (boot == 2) warns.
  for (int boot = 0; boot < 3; ++boot) {
    RunResult r = RunBootsim("boot " + Board() + " --os-no-confirm");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::smatch left;
    ASSERT_TRUE(std::regex_search(r.out, left, std::regex("version-back count left at ([0-9]+)")));
    counts += left[1].str();
    bool warned = r.out.find("bootsim: warning: the next boot falls back to the previous package") != std::string::npos;
    EXPECT_EQ(warned, boot == 2) << r.out;
  }
  EXPECT_EQ(counts, "012");
}

// Attempt 1 records its codes in slot 0: the broken package on ofs1 is
// named in the report with the code's text, and the card's package starts.
TEST_F(BootsimBootTest, TheReportShowsTheAttemptsErrorCodesWithTheirTexts) {
  // v1 goes on the card and the broken v2 on ofs1, so ofs1 fails with code 10 as the slot's third
  // code and the card's v1 starts.
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Path("v1.cc") + " cfcard:/v1.cc").exitCode, 0);
  ASSERT_EQ(RunCcpack("build -o " + Path("v2.cc") + " --break member-crc:0x01000003 rps/lzma=" + Path("os.bin"))
                .exitCode,
            0);
  PutOnOfs1("v2.cc", "v2.cc");
  RunResult r = RunBootsim("boot " + Board() + " --attempt 1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("bootsim: search array slot 0: ofs1:/v2.cc errors 0 0 10\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bootsim:   attempt 1: 10 The rps file check error.\n"), std::string::npos);
  // The spaces on both sides make the match cover the whole path.
  EXPECT_NE(LastLine(r.out).find(" package=cfcard:/v1.cc "), std::string::npos);
}

TEST_F(BootsimBootTest, FollowingTheResetOfABiosUpdateStartsTheOsInTheSameRun) {
  ASSERT_EQ(RunCcpack("make-bios --version 'BASE V1.0' -o " + Path("base.bin")).exitCode, 0);
  ASSERT_EQ(RunCcpack("make-bios --version 'EXT V2.1' -o " + Path("ext.bin")).exitCode, 0);
  ASSERT_EQ(RunCcpack("build -o " + Path("bios.cc") + " rps/lzma=" + Path("os.bin") + " basebios=" + Path("base.bin") +
                      " extbios=" + Path("ext.bin"))
                .exitCode,
            0);
  // The package carries both BIOSes: a plain boot stops at the reset with exit 2, while
  // --follow-resets 1 goes on past one reset to the OS.
  PutOnOfs1("bios.cc", "bios.cc");
  RunResult once = RunBootsim("boot " + Board());
  EXPECT_EQ(once.exitCode, 2) << once.out;
  RunResult followed = RunBootsim("boot " + Board() + " --follow-resets 1");
  EXPECT_EQ(followed.exitCode, 0) << followed.out;
  std::smatch writes;
  ASSERT_TRUE(std::regex_search(followed.out, writes, std::regex("flash writes: boot record [0-9]+, ExtBios ([0-9]+), "
                                                                 "BaseBios ([0-9]+)")));
  EXPECT_EQ(writes[1].str(), "0") << "the first run wrote them; equal now";
  EXPECT_EQ(writes[2].str(), "0");
  // board2 was never made or given a package.
  RunResult fresh = RunBootsim("boot " + Path("board2") + " --follow-resets 1");
  EXPECT_EQ(fresh.exitCode, 1) << "an empty board: every source failed";
  EXPECT_NE(fresh.out.find("\nbootsim: every source failed\n"), std::string::npos);
}

TEST_F(BootsimBootTest, TheRamOptionsAreCheckedAndStoredBeforeTheBoot) {
  // Each option is malformed or out of range, and each must give the usage status 64.
  for (const char *bad : {"--set 0x1000", "--set x=1", "--reset-cause 1", "--attempt -1", "--follow-resets 101"}) {
    RunResult r = RunBootsim("boot " + Board() + " " + bad);
    EXPECT_EQ(r.exitCode, 64) << bad;
  }
  // The reset cause the POST file reports; the word set at the hidden
  // marker keeps hidden packages off for this power-up.
  RunResult r = RunBootsim("boot " + Board() + " --reset-cause 0x5F4E4D4C,0x5F4E4D4C --set 0xBFFFFA00=0x8956");
  EXPECT_EQ(r.exitCode, 1) << r.out;
}

}  // namespace

namespace {

// One table row: start and duration in seconds, and the phase's text.
struct TimelineRow {
  double start, duration;
  std::string phase;
};

// The phases of a --timeline - table, up to its waits line.
std::vector<TimelineRow> TimelineRows(const std::string &out, std::string *waits) {
  std::vector<TimelineRow> rows;
  // The header is found by its exact text; without it rows is empty and waits is left untouched.
  size_t at = out.find("     start    duration  phase\n");
  if (at == std::string::npos) return rows;
  std::istringstream lines(out.substr(at));
  std::string line;
  // Skips the header line itself.
  std::getline(lines, line);
  std::smatch m;
  while (std::getline(lines, line) && line.rfind("fixed waits", 0) != 0) {
    // A line such as " 0.000000s   0.120000s  OS start" gives {0, 0.12, "OS start"}; lines of
    // another form are skipped.
    if (std::regex_match(line, m, std::regex(" *([0-9.]+)s +([0-9.]+)s  (.*)"))) {
      rows.push_back({std::stod(m[1]), std::stod(m[2]), m[3]});
    }
  }
  *waits = line;
  return rows;
}

TEST_F(BootsimBootTest, TheTimelineSplitsTheWholeBootIntoPhasesAndMarksFailedSources) {
  // A broken newer package on ofs1: is tried and fails, the card's starts.
  ASSERT_EQ(RunCcpack("build -o " + Path("bad.cc") + " --break member-crc:0x01000003 rps/lzma=" + Path("os.bin"))
                .exitCode,
            0);
  // The broken package is stored under the name v2.cc.
  PutOnOfs1("bad.cc", "v2.cc");
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Path("v1.cc") + " cfcard:/v1.cc").exitCode, 0);
  RunResult r = RunBootsim("boot " + Board() + " --timeline -");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(LastLine(r.out).find("package=cfcard:/v1.cc"), std::string::npos) << "the last line stays last";
  std::string waits;
  std::vector<TimelineRow> rows = TimelineRows(r.out, &waits);
  ASSERT_GE(rows.size(), 5u) << r.out;
  EXPECT_EQ(rows.front().phase, "power-on: drivers, probe, boot log, boot record");
  EXPECT_EQ(rows.back().phase, "OS start");
  // The phases follow each other and end at the outcome's time.
  double end = 0;
  for (const TimelineRow &row : rows) {
    // Each phase must start where the one before ended, within 2 µs, since the table rounds to six
    // decimals.
    EXPECT_NEAR(row.start, end, 2e-6) << row.phase;
    end = row.start + row.duration;
  }
  std::smatch time;
  std::string last = LastLine(r.out);
  ASSERT_TRUE(std::regex_search(last, time, std::regex("time=([0-9.]+)s")));
  // The end of the last phase must match the last line's time.
  EXPECT_NEAR(end, std::stod(time[1]), 2e-6);
  // Returns rows.size() when no phase has that name, so EXPECT_LT against rows.size() tests that
  // the phase is present.
  auto index = [&](const std::string &name) {
    size_t i = 0;
    while (i < rows.size() && rows[i].phase != name) i++;
    return i;
  };
  // The broken package's attempt fails where its RPS check fails, and the
  // search goes on to the card.
  size_t tried = index("package ofs1:/v2.cc"), next = index("source: search of cfcard:");
  ASSERT_LT(tried, next) << r.out;
  bool failed = false;
  // Some row from the broken package's attempt up to the card's search must carry "  FAILED".
  for (size_t i = tried; i < next; i++) failed = failed || rows[i].phase.find("  FAILED") != std::string::npos;
  EXPECT_TRUE(failed) << r.out;
  EXPECT_LT(index("package streaming from the card"), rows.size()) << r.out;
  EXPECT_LT(index("OS image decompression"), rows.size()) << r.out;
  EXPECT_TRUE(std::regex_match(waits, std::regex("fixed waits: [0-9]+ totalling [0-9.]+s"))) << waits;

  // The same boot drawn: a bar per phase, an SVG an XML parser takes.
  RunResult drawn = RunBootsim("boot " + Board() + " --timeline " + Path("boot.svg"));
  ASSERT_EQ(drawn.exitCode, 0);
  EXPECT_NE(drawn.out.find("bootsim: timeline: " + Path("boot.svg") + "\n"), std::string::npos);
  // python's minidom parse exits 0 only for well-formed XML.
  EXPECT_EQ(simtest::RunProgram("python3", "-c 'import sys, xml.dom.minidom as x; x.parse(sys.argv[1])' " +
                                               Path("boot.svg"))
                .exitCode,
            0);
  std::string svg = simtest::ReadWholeFile(Path("boot.svg"));
  EXPECT_NE(svg.find("<title>OS image decompression: "), std::string::npos);
  // A path whose directory does not exist gives 74.
  EXPECT_EQ(RunBootsim("boot " + Board() + " --timeline " + Path("no/such/boot.svg")).exitCode, 74);
}

}  // namespace
