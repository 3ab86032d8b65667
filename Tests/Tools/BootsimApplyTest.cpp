// bootsim apply as users run it, with packages built by ccpack: the BIOS
// update and its reset, the image expanded on the next run, each
// compression, each board's FPGA member, the failures' last lines and exit
// statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

// Each call runs the tool named by the macro through the shell, with standard error dropped.
RunResult RunBootsim(const std::string &args) { return simtest::RunProgram(BOOTSIM_PATH, args); }
RunResult RunCcpack(const std::string &args) { return simtest::RunProgram(CCPACK_PATH, args); }

std::string LastLine(const std::string &text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t nl = trimmed.rfind('\n');
  return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

// Reads byte by byte from offset, at most length bytes; a missing file or an offset past the end
// gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string &path, uint64_t offset = 0, uint64_t length = UINT64_MAX) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(offset));
  std::vector<uint8_t> bytes;
  char c;
  while (bytes.size() < length && in.get(c)) bytes.push_back(uint8_t(c));
  return bytes;
}

class BootsimApplyTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so each test gets its own directory, removed in
    // TearDown.
    char pattern[] = "/tmp/bootsim-apply-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The image: text, so that every method has work to do.
    std::ofstream os(Path("os.bin"), std::ios::binary);
    for (int line = 0; line < 4000; ++line) os << "line " << line << " of the operating-system image\n";
    os.close();
    // Built once per test: two BIOS images with different version strings, and an FPGA logic file
    // of version 7, which the first test finds as "7-ff".
    ASSERT_EQ(RunCcpack("make-bios --version 'BASE V1.0' -o " + Path("base.bin")).exitCode, 0);
    ASSERT_EQ(RunCcpack("make-bios --version 'EXT V2.1' -o " + Path("ext.bin")).exitCode, 0);
    ASSERT_EQ(RunCcpack("make-logic --version 7 -o " + Path("logic.bin")).exitCode, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Path(const std::string &name) const { return dir + "/" + name; }
  // Not created here; the first apply makes it, and a missing package must leave it absent.
  std::string Board() const { return Path("board"); }
  // Builds name from the members (paths relative to the test directory).
  std::string Build(const std::string &name, const std::string &members, const std::string &options = "") {
    RunResult r = RunCcpack("build -o " + Path(name) + " " + options + " " + members);
    // EXPECT rather than ASSERT: the path is returned even when the build fails, and the apply
    // that follows shows it.
    EXPECT_EQ(r.exitCode, 0) << members;
    return Path(name);
  }
  // rps is the member key with its compression, such as "rps/zlib"; the default is lzma.
  std::string Standard(const std::string &name, const std::string &rps = "rps/lzma") {
    return Build(name, rps + "=" + Path("os.bin") + " basebios=" + Path("base.bin") + " extbios=" +
                           Path("ext.bin") + " member=" + Path("logic.bin"));
  }
  std::string ImageSha256() {
    RunResult r = simtest::RunProgram("sha256sum", Path("os.bin"));
    // The first 64 characters of sha256sum's output are the hex digest.
    return r.out.substr(0, 64);
  }
  std::string ExpectedDone() {
    // Only the part up to "time=" is fixed; mTime checks the rest.
    return "bootsim: apply=0 length=" + std::to_string(std::filesystem::file_size(Path("os.bin"))) +
           " sha256=" + ImageSha256() + " time=";
  }

  std::string dir;
};

// Seconds with exactly six decimals at the end of the line, such as "time=0.412305s".
const std::regex mTime("time=[0-9]+\\.[0-9]{6}s$");

TEST_F(BootsimApplyTest, FirstApplyRewritesBothBiosesAndResetsThenTheNextExpandsTheImage) {
  std::string package = Standard("pkg.cc");
  RunResult first = RunBootsim("apply " + Board() + " " + package);
  // Exit 2 is a run that ends in a reset; its last line reports no image.
  EXPECT_EQ(first.exitCode, 2) << first.out;
  EXPECT_EQ(LastLine(first.out).rfind("bootsim: apply=reset length=0 sha256=- time=", 0), 0u) << LastLine(first.out);
  EXPECT_TRUE(std::regex_search(LastLine(first.out), mTime));
  EXPECT_NE(first.out.find("bootsim: the board resets: reset=platform status=0x00000000\n"), std::string::npos);
  EXPECT_NE(first.out.find("Check Load FPGA...................................done"), std::string::npos)
      << "the FPGA gets the package's logic";
  EXPECT_TRUE(std::filesystem::exists(Board() + "/board.txt")) << "the missing board directory is made";
  std::string flash = Board() + "/bootflash.bin";
  // The flash windows are 0x100000 bytes, so each comparison also needs the BIOS file to be that
  // long.
  EXPECT_EQ(ReadFile(flash, 0x4A0000, 0x100000), ReadFile(Path("ext.bin")));
  EXPECT_EQ(ReadFile(flash, 0, 0x100000), ReadFile(Path("base.bin")));
  EXPECT_EQ(ReadFile(flash, 0x6A0FFC, 4), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}));

  // Same board and package again: the BIOSes now match, so the run goes on to the image and exits
  // 0.
  RunResult second = RunBootsim("apply " + Board() + " " + package);
  EXPECT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(LastLine(second.out).rfind(ExpectedDone(), 0), 0u) << LastLine(second.out);
  EXPECT_TRUE(std::regex_search(LastLine(second.out), mTime));
  EXPECT_NE(second.out.find("The extBios version is the same!!"), std::string::npos);
  // A power-on every time: the FPGA is loaded again.
  EXPECT_NE(second.out.find("The FPGA version is 7-ff and New version!!"), std::string::npos);
}

TEST_F(BootsimApplyTest, TheImageIsExpandedWhicheverWayCcpackCompressedIt) {
  // The first apply writes the BIOSes and resets, so each apply in the loop goes straight to the
  // image.
  EXPECT_EQ(RunBootsim("apply " + Board() + " " + Standard("first.cc")).exitCode, 2);
  for (const char *rps : {"rps/zlib", "rps/lzw", "rps/lzw12", "rps/lzma"}) {
    SCOPED_TRACE(rps);
    // rps + 4 skips "rps/", naming the packages pkg-zlib.cc, pkg-lzw.cc and so on.
    RunResult r = RunBootsim("apply " + Board() + " " + Standard(std::string("pkg-") + (rps + 4) + ".cc", rps));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(LastLine(r.out).rfind(ExpectedDone(), 0), 0u) << LastLine(r.out);
  }
}

TEST_F(BootsimApplyTest, EachBoardLoadsItsOwnFpgaMember) {
  struct {
    uint16_t boardId;
    const char *version;
  } const boards[] = {{1452, "11"}, {1462, "13"}, {1477, "17"}, {1484, "17"}};
  std::string members = "rps/lzma=" + Path("os.bin");
  for (const char *id : {"0x10000011", "0x10000012", "0x10000013", "0x10000015", "0x10000017"}) {
    std::string file = Path(std::string("logic-") + id + ".bin");
    // Each member's version is its ID's last byte, so the console shows which one loaded.
    std::string version = std::string("0x") + (id + 8);
    ASSERT_EQ(RunCcpack("make-logic --version " + version + " --id " + id + " -o " + file).exitCode, 0);
    members += " member=" + file;
  }
  std::string package = Build("boards.cc", members);
  for (const auto &b : boards) {
    SCOPED_TRACE(b.boardId);
    std::string board = Path("board-" + std::to_string(b.boardId));
    // Each board ID gets its own directory from bootsim new before the apply.
    ASSERT_EQ(RunBootsim("new " + board + " --board-id " + std::to_string(b.boardId)).exitCode, 0);
    RunResult r = RunBootsim("apply " + board + " " + package);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("The FPGA version is ") + b.version + "-ff and New version!!"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Check Load FPGA...................................done"), std::string::npos);
  }
}

TEST_F(BootsimApplyTest, FailuresEndWithTheirResultAndNoImage) {
  // The BIOS update and its reset are done first, so each case below fails on its package alone.
  EXPECT_EQ(RunBootsim("apply " + Board() + " " + Standard("first.cc")).exitCode, 2);
  struct {
    const char *name;
    std::string package;
    const char *result;
  } const cases[] = {
      {"RpsCrcWrong",
       Build("crc.cc", "rps/lzma=" + Path("os.bin") + " basebios=" + Path("base.bin") + " extbios=" + Path("ext.bin"),
             "--break member-crc:0x01000003"),
       "1"},
      {"NoRps", Build("norps.cc", "basebios=" + Path("base.bin") + " extbios=" + Path("ext.bin")), "2"},
      {"HeaderCrcWrong", Build("header.cc", "rps=" + Path("os.bin"), "--break header-crc"), "-1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunBootsim("apply " + Board() + " " + c.package);
    // Every failure exits 1 and reports length=0 and sha256=-.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(LastLine(r.out).rfind(std::string("bootsim: apply=") + c.result + " length=0 sha256=- time=", 0), 0u)
        << LastLine(r.out);
  }
}

TEST_F(BootsimApplyTest, LocalAndBoardDirectoryErrors) {
  // A missing package gives 74 before anything is powered on.
  EXPECT_EQ(RunBootsim("apply " + Board() + " " + Path("missing.cc")).exitCode, 74);
  EXPECT_FALSE(std::filesystem::exists(Board())) << "nothing is powered on for a missing package";
  // A board directory that is a file.
  EXPECT_EQ(RunBootsim("apply " + Path("os.bin") + " " + Standard("pkg.cc")).exitCode, 70);
}

TEST_F(BootsimApplyTest, HelpDocumentsTheLastLine) {
  RunResult r = RunBootsim("apply --help");
  EXPECT_EQ(r.exitCode, 0);
  // The help must name the last line's fields, both addresses, and the reset and power-on cases.
  for (const char *part : {"apply=R length=N sha256=HEX", "0x92000000", "0x80900000", "reset", "power-on"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  EXPECT_NE(RunBootsim("--help").out.find("bootsim apply DIR PACKAGE"), std::string::npos);
}

}  // namespace
