// The FTP front ends against a real server (pure-ftpd from the fixture): the
// board dials port 21 in its own view and the network map sends it to the
// server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"

#include "FtpClient.h"
#include "NicList.h"

namespace {

using simtest::ReadFile;

class FtpDownloadTest : public simtest::FtpServerTest {
 protected:
  const char *ServerName() const override { return "pureftpd"; }
  // Reads the file from the server's root, so the test compares against the exact bytes being
  // served.
  std::string Served(const std::string &name) const { return ReadFile(server.root + "/" + name); }
};

struct SizeCase {
  const char *file;
};

class FtpDownloadSizeTest : public FtpDownloadTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FtpDownloadSizeTest, FileArrivesByteExactInMemoryAndOnEveryDevice) {
  LoadStorage();
  const std::string file = GetParam().file;
  const std::string expected = Served(file);
  // A junk start value shows the call wrote the size, including 0 for empty.bin.
  UINT32 size = 0xDEADBEEF;
  ASSERT_EQ(FtpDownloadToMemory("127.0.0.1", file.c_str(), &size, 0x80900000u), EFI_SUCCESS) << Console();
  EXPECT_EQ(size, expected.size());
  EXPECT_TRUE(Memory(0x80900000u, size) == expected) << "memory differs";
  EXPECT_NE(Console().find("Download file " + file + " success!\n"), std::string::npos);

  // The same file goes to both storage devices under copy.bin and must match byte for byte.
  for (const char *device : {"mfs:/", "cfcard:/"}) {
    std::string path = std::string(device) + "copy.bin";
    size = 0;
    ASSERT_EQ(FtpDownloadToFile("127.0.0.1", file.c_str(), path.c_str(), &size), EFI_SUCCESS) << Console();
    EXPECT_EQ(size, expected.size());
    EXPECT_TRUE(BoardFile(path) == expected) << path << " differs";
  }
  // Every connection was closed and its child destroyed.
  EXPECT_EQ(Net().LiveTcpChildren(), 0u);
  EXPECT_EQ(Net().OpenSockets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FtpDownloadSizeTest,
                         testing::Values(SizeCase{"empty.bin"}, SizeCase{"one.bin"}, SizeCase{"1mib.bin"},
                                         SizeCase{"50mib.bin"}),
                         [](const testing::TestParamInfo<SizeCase> &info) {
                           // Names each case by the file name up to its first dot, so "1mib.bin"
                           // becomes "1mib".
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(FtpDownloadTest, ReplacesAnExistingFileAndReachesFilesInFolders) {
  LoadStorage();
  simtest::WriteFile(server.root + "/../unused", "");
  UINT32 size = 0;
  // The 1 MiB file goes first so that any of its bytes left behind the shorter nested file would
  // show in the comparison below.
  ASSERT_EQ(FtpDownloadToFile("127.0.0.1", "1mib.bin", "mfs:/f.bin", &size), EFI_SUCCESS);
  ASSERT_EQ(FtpDownloadToFile("127.0.0.1", "sub/nested.txt", "mfs:/f.bin", &size), EFI_SUCCESS);
  EXPECT_EQ(BoardFile("mfs:/f.bin"), "nested file\n");
}

TEST_F(FtpDownloadTest, MissingFileIsReportedAndNothingIsWritten) {
  LoadStorage();
  // Starts at 7 so the check below shows a failed download leaves the size untouched.
  UINT32 size = 7;
  EXPECT_EQ(FtpDownloadToFile("127.0.0.1", "nosuch.bin", "mfs:/nosuch.bin", &size), EFI_LOAD_ERROR);
  EXPECT_EQ(size, 7u);
  EXPECT_NE(Console().find("nosuch.bin does not exist on server\n"), std::string::npos) << Console();
  EXPECT_NE(Console().find("Download file nosuch.bin failed!\n"), std::string::npos);
  // The destination must not exist after the failure.
  EXPECT_EQ(BoardFile("mfs:/nosuch.bin"), "<missing>");
  EXPECT_EQ(Net().LiveTcpChildren(), 0u);
}

TEST_F(FtpDownloadTest, WrongPasswordIsAccessDenied) {
  // Calls FtpGetFile directly after getting the NIC handle, with a buffer mapped over
  // FTP_DOWNLOAD_AREA at FTP_FILE_SIZE_LIMIT bytes.
  static const UINT8 server[4] = {127, 0, 0, 1};
  ASSERT_EQ(TcpGetNicHandle(), EFI_SUCCESS);
  UINT32 size = 0;
  UINT8 *buffer = static_cast<UINT8 *>(PhysMemMap(FTP_DOWNLOAD_AREA, FTP_FILE_SIZE_LIMIT));
  EXPECT_EQ(FtpGetFile(server, "target", "wrong", "one.bin", buffer, &size), EFI_ACCESS_DENIED);
  // The connected message must not appear, so the login failed before the client reported a
  // connection.
  EXPECT_EQ(Console().find("Connected to the ftp server.\n"), std::string::npos);
  EXPECT_EQ(Net().LiveTcpChildren(), 0u);
}

TEST_F(FtpDownloadTest, FileBeyondTheSizeLimitFails) {
  UINT32 size = 0;
  // The client refuses a file larger than its limit; size stays 0.
  EXPECT_EQ(FtpDownloadToMemory("127.0.0.1", "toolarge.bin", &size, FTP_DOWNLOAD_AREA), EFI_LOAD_ERROR);
  EXPECT_NE(Console().find("ERROR: The size of file exceed 0xc800000.\n"), std::string::npos) << Console();
  EXPECT_EQ(size, 0u);
}

TEST_F(FtpDownloadTest, UnusableAddressTextFailsBeforeAnyNetworkUse) {
  struct {
    const char *text;
  } cases[] = {{"127.0.0.255"}, {"127.0.0"}, {"localhost"}, {""}};
  for (const auto &c : cases) {
    UINT32 size = 0;
    EXPECT_EQ(FtpDownloadToFile(c.text, "one.bin", "mfs:/x", &size), EFI_INVALID_PARAMETER) << c.text;
  }
  EXPECT_NE(Console().find("get bootline ERROR\n"), std::string::npos);
  EXPECT_EQ(Net().Counters().hostConnects, 0u);
}

TEST_F(FtpDownloadTest, TheCommandsEndInALineFeedAndTheLogNamesTheServer) {
  UINT32 size = 0;
  ASSERT_EQ(FtpDownloadToMemory("127.0.0.1", "one.bin", &size, FTP_DOWNLOAD_AREA), EFI_SUCCESS);
  // The log shows the address as bracketed octets, then the user name and file, each ending in a
  // line feed.
  EXPECT_NE(Console().find("[127].[0].[0].[1]\ntarget\n860\none.bin\n"), std::string::npos) << Console();
  EXPECT_NE(Console().find("Connected to the ftp server.\n"), std::string::npos);
  // The one-byte file is reported as 0x1 in both the size line and the success line.
  EXPECT_NE(Console().find("one.bin: 0x1 bytes.\n"), std::string::npos);
  EXPECT_NE(Console().find("one.bin Download Successfully, Size:0x1\n"), std::string::npos);
}

}  // namespace
