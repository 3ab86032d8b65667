// bootsim fetch and net as users run them, against the fixture's pure-ftpd.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Support/NetServers.h"
#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

RunResult Bootsim(const std::string &args) {
  return simtest::RunProgram("/bin/sh", std::string("-c '") + BOOTSIM_PATH + " " + args + " 2>&1'");
}

class BootsimFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!simtest::LoadFtpServer("pureftpd", &server, &why)) GTEST_SKIP() << why;
    char pattern[] = "/tmp/bootsim-fetch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_EQ(Bootsim("new " + Board()).exitCode, 0);
  }
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string Board() const { return dir + "/board"; }
  std::string Url(const std::string &file) const {
    return "ftp://target:860@127.0.0.1:" + std::to_string(server.port) + "/" + file;
  }

  simtest::FtpServer server;
  std::string dir;
};

TEST_F(BootsimFetchTest, WholeFileLandsOnTheCardInDirectoriesItMakes) {
  RunResult r = Bootsim("fetch " + Board() + " " + Url("1mib.bin") + " cfcard:/pkg/new/f.bin");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("bootsim: fetched 1mib.bin: 1048576 bytes to cfcard:/pkg/new/f.bin\n"), std::string::npos);
  r = Bootsim("get " + Board() + " cfcard:/pkg/new/f.bin " + dir + "/back.bin");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(simtest::ReadFile(dir + "/back.bin") == simtest::ReadFile(server.root + "/1mib.bin"));
  // ofs1: is a folder of the board directory.
  ASSERT_EQ(Bootsim("fetch " + Board() + " " + Url("sub/nested.txt") + " ofs1:/n.txt").exitCode, 0);
  EXPECT_EQ(simtest::ReadFile(Board() + "/ofs1/n.txt"), "nested file\n");
}

TEST_F(BootsimFetchTest, FailuresAndUsageErrorsHaveTheirExitStatus) {
  RunResult r = Bootsim("fetch " + Board() + " " + Url("nosuch.bin") + " cfcard:/x.bin");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("nosuch.bin does not exist on server\n"), std::string::npos) << r.out;
  EXPECT_EQ(Bootsim("fetch " + Board() + " ftp://10.0.0.1/x cfcard:/x").exitCode, 64);
  EXPECT_EQ(Bootsim("fetch " + Board() + " " + Url("one.bin") + " mfs:/x").exitCode, 64);
  EXPECT_EQ(Bootsim("fetch " + Board() + " http://127.0.0.1/x cfcard:/x").exitCode, 64);
  EXPECT_EQ(Bootsim("fetch " + dir + "/none " + Url("one.bin") + " cfcard:/x").exitCode, 70);
}

TEST_F(BootsimFetchTest, NetworkSettingsDecideWhetherTheBoardCanFetch) {
  RunResult r = Bootsim("net " + Board() + " nics=0");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("net_nics = 0\n"), std::string::npos);
  r = Bootsim("fetch " + Board() + " " + Url("one.bin") + " cfcard:/x.bin");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("No Tcp4ServiceBinding protocol found.\n"), std::string::npos) << r.out;

  ASSERT_EQ(Bootsim("net " + Board() + " nics=1 \"dhcp_eth0=offer 10.1.2.77 255.255.255.0 10.1.2.1 after 1\"").exitCode,
            0);
  r = Bootsim("fetch " + Board() + " " + Url("one.bin") + " cfcard:/x.bin");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Bootsim("net " + Board() + " nics=9").exitCode, 64);
  EXPECT_EQ(Bootsim("net " + Board() + " route=nonsense").exitCode, 64);
}

}  // namespace
