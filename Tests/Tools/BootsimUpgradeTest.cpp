// bootsim upgrade, test-params and the test-mode boot as users run them,
// against the fixture's pure-ftpd as software server and test host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/NetServers.h"
#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

// Runs program through sh -c with 2>&1, so out holds both streams; args may use double quotes but
// no single quote.
RunResult Run(const std::string &program, const std::string &args) {
  return simtest::RunProgram("/bin/sh", "-c '" + program + " " + args + " 2>&1'");
}
RunResult Bootsim(const std::string &args) { return Run(BOOTSIM_PATH, args); }
RunResult Ccpack(const std::string &args) { return Run(CCPACK_PATH, args); }

// Drops trailing newlines, then returns the text after the last newline left.
std::string LastLine(const std::string &text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t nl = trimmed.rfind('\n');
  return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Each test gets a new board whose network sends the two server addresses on port 21 to the local
// FTP server, which is shared by all tests.
class BootsimUpgradeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Without the FTP server the test is skipped before dir is set, and TearDown's empty check
    // then leaves everything alone.
    if (!simtest::LoadFtpServer("pureftpd", &server, &why)) GTEST_SKIP() << why;
    char pattern[] = "/tmp/bootsim-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_EQ(Bootsim("new " + Board()).exitCode, 0);
    std::string port = std::to_string(server.port);
    RunResult r = Bootsim("net " + Board() + " \"route=192.168.1.10:21 127.0.0.1:" + port +
                          "\" \"route=192.168.1.20:21 127.0.0.1:" + port + "\" \"route=127.0.0.1:* 127.0.0.1:*\"");
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  void TearDown() override {
    // Only files this test served are removed from the shared server root.
    for (const std::string &name : served) std::filesystem::remove(server.root + "/" + name);
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string Board() const { return dir + "/board"; }
  // Serves Text as Name in the server's root (removed at tear-down);
  // ServeMade serves what ccpack makes with those arguments.
  void Serve(const std::string &name, const std::string &text) {
    // Names may include a folder such as KR236C478C/, so the folder is made first.
    std::filesystem::create_directories(std::filesystem::path(server.root + "/" + name).parent_path());
    simtest::WriteFile(server.root + "/" + name, text);
    served.push_back(name);
  }
  void ServeMade(const std::string &name, const std::string &ccpackArgs) {
    std::filesystem::create_directories(std::filesystem::path(server.root + "/" + name).parent_path());
    // ccpack writes its output straight into the server root.
    RunResult r = Ccpack(ccpackArgs + " -o " + server.root + "/" + name);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    served.push_back(name);
  }
  void OsImage(const std::string &path, int lines) {
    // Numbered lines make an image whose size grows with lines; 20000 lines give a larger image
    // than 5000.
    std::string text;
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
    simtest::WriteFile(path, text);
  }

  simtest::FtpServer server;
  std::string dir;
  std::vector<std::string> served;
};

TEST_F(BootsimUpgradeTest, UpgradeInstallsTheListAndTheResetBootsIt) {
  OsImage(dir + "/os.txt", 20000);
  ServeMade("up.cc", "build rps/lzma=" + dir + "/os.txt");
  // The list names the package and then the config file that points system-software at it; line
  // ends mix CRLF and LF.
  Serve("bcf.txt", "system-software:    cfcard:/up.cc\n\r");
  Serve("softlist.txt", "up.cc\r\nbcf.txt\r\n");
  // --follow-resets 1 lets the board boot once more after the upgrade's reset, so the outcome
  // comes from that boot.
  RunResult r = Bootsim("upgrade " + Board() + " --follow-resets 1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "bootsim: upgrade: entry 0: fetching a package\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "bootsim: upgrade: entry 0: fetched up.cc\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "bootsim: upgrade result 0x00000000 after ")) << r.out;
  EXPECT_TRUE(Has(r.out, "bootsim: the board resets 60.0 s after the upgrade: reset=platform\n")) << r.out;
  EXPECT_EQ(LastLine(r.out).rfind("bootsim: outcome=os-started ", 0), 0u) << LastLine(r.out);
  // That boot starts the operating system from the upgraded package.
  EXPECT_TRUE(Has(LastLine(r.out), " package=cfcard:/up.cc ")) << LastLine(r.out);
}

TEST_F(BootsimUpgradeTest, AFailedUpgradeIsDecoded) {
  // Entry 0 is fetched, entry 1 cannot be, so the upgrade stops at index 1.
  Serve("softlist.txt", "bcf.txt\nnothere.bin\n");
  Serve("bcf.txt", "system-software:    cfcard:/up.cc\n\r");
  RunResult r = Bootsim("upgrade " + Board());
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "bootsim: upgrade: entry 1: could not fetch nothere.bin\n")) << r.out;
  // The expected decoded line gives stage 0x1, entry 1 and status 0x000001, the same result the
  // last line prints as 0x11000001.
  EXPECT_TRUE(Has(r.out, ": failed at stage 0x1 (downloading the list or an entry), entry 1 (counted from 0), status "
                         "0x000001 (load error)\n"))
      << r.out;
  EXPECT_EQ(LastLine(r.out).rfind("bootsim: upgrade=0x11000001 reset=platform time=", 0), 0u) << LastLine(r.out);
}

TEST_F(BootsimUpgradeTest, TestParamsStoreTheRecordOrRefuseIt) {
  // Arguments are host, folder and file; the record written at 0x400800 joins them with "*" after
  // "ICT".
  RunResult r = Bootsim("test-params " + Board() + " 192.168.1.20 KR extbios.qbx");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "bootsim: test host record at 0x400800: ICT192.168.1.20*KR*extbios.qbx*\n")) << r.out;
  // An empty folder is refused with exit 1, a missing file argument with 64, and a missing board
  // with 70.
  EXPECT_EQ(Bootsim("test-params " + Board() + " 192.168.1.20 \"\" f").exitCode, 1);
  EXPECT_EQ(Bootsim("test-params " + Board() + " 192.168.1.20 KR").exitCode, 64);
  EXPECT_EQ(Bootsim("test-params " + dir + "/none 1.2.3.4 d f").exitCode, 70);
}

TEST_F(BootsimUpgradeTest, LoopbackBootRunsTheTestDownloadAndBootsTheTestPackage) {
  // The test files sit in a folder on the test host that the test-params record below points to.
  ServeMade("KR236C478C/extbios.qbx", "make-bios --version \"EXT TEST 2\"");
  ServeMade("KR236C478C/and2mcba.bin", "make-logic --version 3 --size 0x10000");
  OsImage(dir + "/test-os.txt", 5000);
  ServeMade("KR236C478C/mcbzb.cc", "build rps/lzma=" + dir + "/test-os.txt");
  Serve("KR236C478C/list.txt", "extbios.qbx\r\nand2mcba.bin\r\nmcbzb.cc\r\n");
  // The record makes the test-mode boot fetch from 192.168.1.20.
  ASSERT_EQ(Bootsim("test-params " + Board() + " 192.168.1.20 KR extbios.qbx").exitCode, 0);
  // The fresh board's ExtBios differs: it is backed up and rewritten, the
  // board resets, and the next boot fetches the test files and boots.
  RunResult r = Bootsim("boot " + Board() + " --oam-loopback --follow-resets 1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "dwCopyPlyExtBios OK!!\n\r")) << r.out;
  EXPECT_TRUE(Has(r.out, "file number is 3\n")) << r.out;
  // The test package is booted from mfs:, not from the card.
  EXPECT_TRUE(Has(LastLine(r.out), " package=mfs:/mcbzb.cc ")) << LastLine(r.out);
  r = Bootsim("ls " + Board() + " cfcard:/qbx");
  // The board's ExtBios, backed up before rewriting, is now on the card under qbx.
  EXPECT_TRUE(Has(r.out, "1048576  extbios.qbx\n")) << r.out;
}

}  // namespace
