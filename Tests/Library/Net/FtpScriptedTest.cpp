// The FTP client against the scripted server's odd behaviours: each ends
// in a complete, byte-exact file or a clear failure, never an overflow or a
// wait past the client's time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "NetTestSupport.h"

#include "FtpClient.h"

namespace {

using simtest::ReadFile;
using simtest::WriteFile;

class FtpScriptedTest : public simtest::FtpServerTest {
 protected:
  const char *ServerName() const override { return "scripted"; }
  std::string ServerAddress() const override { return "10.0.0.10"; }

  // Writes the scenario the next session plays, with a payload of Size
  // bytes; returns the payload.
  std::string Scenario(const std::string &name, size_t size, const std::string &extra = "") {
    std::string payload(size, '\0');
    for (size_t i = 0; i < size; ++i) payload[i] = char((i * 131 + (i >> 8) + name.size()) & 0xFF);
    std::string file = server.root + "/payload-" + name + ".bin";
    WriteFile(file, payload);
    WriteFile(server.scenarioFile, "{\"name\": \"" + name + "\", \"file\": \"" + file +
                                       "\", \"pasv_host\": \"10.0.0.10\"" + extra + "}");
    return payload;
  }

  EFI_STATUS Download(UINT32 *size) {
    *size = 0xFFFFFFFFu;
    auto start = std::chrono::steady_clock::now();
    EFI_STATUS status = FtpDownloadToMemory("10.0.0.10", "file.bin", size, FTP_DOWNLOAD_AREA);
    realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
  }

  double realSeconds = 0;
};

struct Behaviour {
  const char *name;
  size_t size;
  bool succeeds;
  const char *message;  // expected on the console ("" for none)
};

class FtpScriptedBehaviourTest : public FtpScriptedTest, public testing::WithParamInterface<Behaviour> {};

TEST_P(FtpScriptedBehaviourTest, EndsInTheWholeFileOrAClearFailure) {
  const Behaviour &b = GetParam();
  std::string payload = Scenario(b.name, b.size);
  UINT32 size = 0;
  EFI_STATUS status = Download(&size);
  if (b.succeeds) {
    ASSERT_EQ(status, EFI_SUCCESS) << Console();
    EXPECT_EQ(size, payload.size());
    EXPECT_TRUE(Memory(FTP_DOWNLOAD_AREA, size) == payload);
  } else {
    EXPECT_EQ(status, EFI_LOAD_ERROR) << Console();
    EXPECT_NE(Console().find("Download file file.bin failed!\n"), std::string::npos);
  }
  if (*b.message != '\0') {
    EXPECT_NE(Console().find(b.message), std::string::npos) << Console();
  }
  // None of these waits for a time-out on a real socket.
  EXPECT_LT(realSeconds, 5.0);
  EXPECT_EQ(Net().LiveTcpChildren(), 0u);
  EXPECT_EQ(Net().OpenSockets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, FtpScriptedBehaviourTest,
    testing::Values(Behaviour{"normal", 5000, true, "Connected to the ftp server.\n"},
                    Behaviour{"one-byte", 300, true, ""},
                    // Both replies in one segment: the 226 is kept for the
                    // next read, not dropped.
                    Behaviour{"combined-150-226", 3000, true, "file.bin Download Successfully, Size:0xbb8\n"},
                    Behaviour{"multi-line", 4000, true, ""},
                    // 125: the data connection was open already.
                    Behaviour{"reply-125", 2000, true, ""},
                    // A line longer than the reply buffer.
                    Behaviour{"long-line", 1000, true, ""},
                    // Half the file, then 426: a truncated file is no success.
                    Behaviour{"abort-426", 8000, false, "Error, code :426, server response: Connection closed; transfer aborted..\n"},
                    Behaviour{"no-226", 8000, false, "Error, code :"},
                    Behaviour{"pasv-no-parens", 100, false, ""},
                    Behaviour{"wrong-password", 100, false, ""}),
    [](const testing::TestParamInfo<Behaviour> &info) {
      std::string name;
      for (const char *c = info.param.name; *c != '\0'; ++c) name += (*c == '-') ? '_' : *c;
      return name;
    });

TEST_F(FtpScriptedTest, OneByteSegmentsFromTheStackStillMakeWholeReplies) {
  Net().Faults().maxReceiveBytes = 1;
  std::string payload = Scenario("multi-line", 700);
  UINT32 size = 0;
  ASSERT_EQ(Download(&size), EFI_SUCCESS) << Console();
  EXPECT_EQ(size, payload.size());
  EXPECT_TRUE(Memory(FTP_DOWNLOAD_AREA, size) == payload);
}

TEST_F(FtpScriptedTest, BytesDeliveredWithTheEndOfTheConnectionAreCounted) {
  Net().Faults().finWithLastData = true;
  std::string payload = Scenario("normal", 3 * 1460 + 17);
  UINT32 size = 0;
  ASSERT_EQ(Download(&size), EFI_SUCCESS) << Console();
  EXPECT_EQ(size, payload.size());
  EXPECT_TRUE(Memory(FTP_DOWNLOAD_AREA, size) == payload);
}

TEST_F(FtpScriptedTest, ShortFileWithA226IsRefusedWhenTheSizeWasAnnounced) {
  // The server closes the data connection halfway yet confirms the
  // transfer: the size it announced tells the file is short.
  Scenario("short-226", 5000);
  UINT32 size = 0;
  EXPECT_EQ(Download(&size), EFI_LOAD_ERROR) << Console();
  EXPECT_NE(Console().find("Error, received 0x9c4 bytes of file.bin, the server announced 0x1388.\n"),
            std::string::npos)
      << Console();
}

TEST_F(FtpScriptedTest, DataPortThatNeverAnswersTimesOutInVirtualTime) {
  // The PASV reply names a board-view address the map does not have.
  Scenario("normal", 100, ", \"pasv_host\": \"10.0.0.99\"");
  UINT32 size = 0;
  uint64_t before = board->clock.NowNs();
  EXPECT_EQ(Download(&size), EFI_LOAD_ERROR);
  EXPECT_NE(Console().find("TcpConnect is timeout,return EFI_TIMEOUT.\n"), std::string::npos) << Console();
  EXPECT_NE(Console().find("Failed to establish the data connection, Time out\n"), std::string::npos);
  EXPECT_GE(board->clock.NowNs() - before, 10'000'000'000ull);
  EXPECT_LT(realSeconds, 5.0);
  EXPECT_EQ(Net().Counters().unansweredConnects, 1u);
}

TEST_F(FtpScriptedTest, RefusedDataConnectionIsReported) {
  // A port on the host where nothing listens.
  Scenario("normal", 100, ", \"pasv_port\": 1");
  UINT32 size = 0;
  EXPECT_EQ(Download(&size), EFI_LOAD_ERROR);
  EXPECT_NE(Console().find("Failed to establish the data connection, "), std::string::npos) << Console();
  EXPECT_EQ(Net().Counters().refusedConnects, 1u);
}

}  // namespace
