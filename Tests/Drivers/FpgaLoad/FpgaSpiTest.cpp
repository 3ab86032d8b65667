// Sending an image: FIFO-sized pieces and the rest, the closing bytes, the
// bit order of mode 1, the 10 µs after each byte, a controller that hangs.
#include "FpgaLoadFixture.h"

namespace simtest {
namespace {

// Transfer sizes for Total bytes: 16-byte pieces, then the rest.
std::vector<uint32_t> Pieces(size_t total) {
  std::vector<uint32_t> sizes(total / 16, 16u);
  if (total % 16 != 0) sizes.push_back(uint32_t(total % 16));
  return sizes;
}

TEST_F(FpgaLoadTest, SeventeenBytesGoAsSixteenBytePiecesAndAOneBytePiece) {
  std::vector<uint8_t> image = Pattern(17);
  ASSERT_EQ(Load(image), FPGA_LOAD_SUCCESS);
  // 17 + 1024 bytes: 65 pieces of 16 (the first is image bytes 0-15, the
  // second image byte 16 and 15 closing bytes) and a last piece of 1.
  std::vector<uint32_t> expected(65, 16u);
  expected.push_back(1);
  EXPECT_EQ(Spi().TransferSizes(), expected);
  EXPECT_EQ(Fpga().ReceivedStream(), Stream(image));
}

TEST_F(FpgaLoadTest, ImageReachesTheFpgaWholeFollowedByTheClosingBytes) {
  const size_t lengths[] = {1, 15, 16, 31, 32, 100, 1000};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> image = Pattern(length, uint8_t(length));
    Spi().ClearTrace();
    ASSERT_EQ(Load(image), FPGA_LOAD_SUCCESS);
    EXPECT_EQ(Fpga().ReceivedStream(), Stream(image));
    EXPECT_EQ(Spi().TransferSizes(), Pieces(length + 1024));
  }
}

TEST_F(FpgaLoadTest, ModeOneSendsEveryByteWithItsBitOrderReversed) {
  std::vector<uint8_t> image(256);
  for (int i = 0; i < 256; ++i) image[i] = uint8_t(i);
  ASSERT_EQ(Load(image, FPGA_LOAD_MODE_BIT_REVERSED), FPGA_LOAD_SUCCESS);
  const std::vector<uint8_t> &got = Fpga().ReceivedStream();
  ASSERT_EQ(got.size(), 256u + 1024u);
  const struct {
    uint8_t sent, received;
  } known[] = {{0x01, 0x80}, {0xF0, 0x0F}, {0x12, 0x48}, {0xA5, 0xA5}, {0x80, 0x01}, {0x00, 0x00}, {0xFE, 0x7F}};
  for (const auto &k : known) EXPECT_EQ(got[k.sent], k.received) << int(k.sent);
  for (int i = 0; i < 256; ++i) {
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= uint8_t(((i >> bit) & 1) << (7 - bit));
    ASSERT_EQ(got[i], reversed) << i;
  }
  for (size_t i = 256; i < got.size(); ++i) ASSERT_EQ(got[i], 0xFF) << i;
  EXPECT_EQ(mFpgaLoad->ulLoadMode, 0u);  // set only while sending

  ASSERT_EQ(Load(image, FPGA_LOAD_MODE_AS_IS), FPGA_LOAD_SUCCESS);
  EXPECT_EQ(Fpga().ReceivedStream(), Stream(image));
}

// The caller's buffer ends with the image: the closing bytes are the
// loader's own 0xFF, never what lies after the image.
TEST_F(FpgaLoadTest, ClosingBytesComeFromTheLoaderNotFromPastTheImage) {
  std::vector<uint8_t> buffer(64 + 1024, 0x00);
  for (size_t i = 0; i < 64; ++i) buffer[i] = uint8_t(0x40 + i);
  Fpga().SetBitstreamLength(64);
  ASSERT_EQ(loader->LoadFpgaImage(FPGA_LOAD_MODE_AS_IS, buffer.data(), 64), FPGA_LOAD_SUCCESS);
  std::vector<uint8_t> image(buffer.begin(), buffer.begin() + 64);
  EXPECT_EQ(Fpga().ReceivedStream(), Stream(image));

  // An image that ends exactly where its allocation ends (AddressSanitizer
  // would stop a read past it).
  std::unique_ptr<uint8_t[]> exact(new uint8_t[33]);
  for (int i = 0; i < 33; ++i) exact[i] = uint8_t(i);
  Fpga().SetBitstreamLength(33);
  ASSERT_EQ(loader->LoadFpgaImage(FPGA_LOAD_MODE_BIT_REVERSED, exact.get(), 33), FPGA_LOAD_SUCCESS);
  EXPECT_EQ(Fpga().ReceivedStream().size(), 33u + 1024u);
}

TEST_F(FpgaLoadTest, EveryByteIsFollowedByATenMicrosecondWait) {
  const uint64_t steps[] = {0, sim::FreeRunningCounter::kDefaultReadStepNs};
  for (uint64_t step : steps) {
    SCOPED_TRACE(step);
    board->counter->SetReadStepNs(step);
    std::vector<uint8_t> image = Pattern(4000);
    uint64_t start = board->clock.NowNs();
    ASSERT_EQ(Load(image), FPGA_LOAD_SUCCESS);
    double seconds = double(board->clock.NowNs() - start) / 1e9;
    // The reset (1 ms and 60 µs at least), 10 µs per byte, the 16-byte
    // transfers at 5.14 MHz (25 µs each), the check (151 ms).
    double bytes = 4000 + 1024;
    double floor = 0.00106 + bytes * 10e-6 + (bytes / 16) * 24.9e-6 + 0.151;
    EXPECT_GE(seconds, floor);
    EXPECT_LE(seconds, floor * 1.1);
  }
}

TEST_F(FpgaLoadTest, StuckControllerFailsTheSendInsteadOfLoadingBlind) {
  allowSpiRefusals = true;
  Spi().SetStuckBusy(true);
  uint64_t start = board->clock.NowNs();
  EXPECT_EQ(Load(Pattern(100)), FPGA_LOAD_SPI_TIMEOUT);
  EXPECT_EQ(Console(), Repeat(std::string(kSendBegin) + kSendFailed, 3));
  EXPECT_EQ(Spi().FramesSent(), 0u);
  EXPECT_EQ(Fpga().ProgramPulses(), 3u);  // each attempt after a fresh reset
  EXPECT_EQ(mFpgaLoad->ulLoadMode, 0u);
  EXPECT_FALSE(Fpga().Configured());
  // Each attempt gives up at its first piece: 2 x 10000 status reads.
  EXPECT_LT(board->clock.NowNs() - start, 3 * 3000000u);
}

}  // namespace
}  // namespace simtest
