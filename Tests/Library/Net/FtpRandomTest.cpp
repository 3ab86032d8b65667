// The scripted server splits its replies at random points, cuts the
// control connection after a random number of bytes, cuts the file short
// or confirms it with other codes, seed after seed: the client never
// crashes, never waits past its time-outs, and reports success only for
// the whole, byte-exact file.
#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"

namespace {

using simtest::WriteFile;

class FtpRandomTest : public simtest::FtpServerTest {
 protected:
  const char *ServerName() const override { return "scripted"; }
  std::string ServerAddress() const override { return "10.0.0.10"; }
};

TEST_F(FtpRandomTest, SuccessOnlyForTheWholeFile) {
  const int kSeeds = 300;
  std::string file = server.root + "/random.bin";
  int successes = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    size_t size = size_t(seed * 7919) % 9000;
    std::string payload(size, '\0');
    for (size_t i = 0; i < size; ++i) payload[i] = char((i * 7 + size_t(seed)) & 0xFF);
    WriteFile(file, payload);
    WriteFile(server.scenarioFile, "{\"name\": \"random\", \"file\": \"" + file +
                                       "\", \"pasv_host\": \"10.0.0.10\", \"seed\": " + std::to_string(seed) + "}");
    // A stale pattern where the file goes shows any byte the client claims
    // but did not receive.
    uint8_t *area = board->memory.Map(FTP_DOWNLOAD_AREA, 16384);
    for (size_t i = 0; i < 16384; ++i) area[i] = uint8_t(0xA5 ^ i);
    UINT32 received = 0xFFFFFFFFu;
    uint64_t before = board->clock.NowNs();
    EFI_STATUS status = FtpDownloadToMemory("10.0.0.10", "random.bin", &received, FTP_DOWNLOAD_AREA);
    // Every wait is bounded by the client's own time-outs.
    ASSERT_LT(board->clock.NowNs() - before, 60'000'000'000ull) << "seed " << seed;
    if (status == EFI_SUCCESS) {
      ++successes;
      ASSERT_EQ(received, size) << "seed " << seed;
      ASSERT_TRUE(Memory(FTP_DOWNLOAD_AREA, received) == payload) << "seed " << seed;
    } else {
      ASSERT_EQ(status, EFI_LOAD_ERROR) << "seed " << seed;
    }
    ASSERT_EQ(Net().LiveTcpChildren(), 0u) << "seed " << seed;
    ASSERT_EQ(Net().OpenSockets(), 0u) << "seed " << seed;
    board->consoleUart->Clear();
  }
  // Both outcomes occur, so the seeds exercise both.
  EXPECT_GT(successes, 0);
  EXPECT_LT(successes, kSeeds);
}

}  // namespace
