// The SPI controller: FIFO filled while deselected, the transfer started by
// the select and timed by the serial clock, status bits, refusals, faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/SpiController.h"
#include "Support/SimTest.h"

namespace sim {
namespace {

struct RecordingSlave : SpiSlave {
  void Receive(uint8_t byte) override { bytes.push_back(byte); }
  std::vector<uint8_t> bytes;
};

// Public: the table of RefusesWhatTheControllerCannotDo drives it.
class SpiControllerTest : public ::testing::Test {
 public:
  void SetUp() override {
    bus.Map("spi", kSpiControllerBase, kSpiControllerSize, &spi);
    spi.ConnectSlave(0, &slave);
    spi.SetTracing(true);
  }
  void TearDown() override { simtest::ExpectNoUnownedAccess(bus); }

  void Write(uint32_t offset, uint32_t value) { bus.Write(kSpiControllerBase + offset, 4, value); }
  uint32_t Read(uint32_t offset) { return bus.Read(kSpiControllerBase + offset, 4); }
  // Transmit only, 8-bit frames, mode 3, 144 MHz / 28; enabled, deselected.
  void SetUpForSending(uint32_t control = 0x1C7, uint32_t divider = 28) {
    Write(kSpiRegEnable, 0);
    Write(kSpiRegControl0, control);
    Write(kSpiRegDivider, divider);
    Write(kSpiRegEnable, 1);
    Write(kSpiRegSelect, 0);
  }
  void Queue(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) Write(kSpiRegData, b);
  }

  VirtualClock clock;
  MmioBus bus{clock};
  SpiController spi{clock};
  RecordingSlave slave;
};

TEST_F(SpiControllerTest, FramesWaitInTheFifoUntilTheSlaveIsSelected) {
  SetUpForSending();
  Queue({1, 2, 3});
  clock.Advance(1000000);
  EXPECT_TRUE(slave.bytes.empty());
  EXPECT_EQ(Read(kSpiRegStatus), kSpiStatusNotFull);  // idle, not empty
  Write(kSpiRegSelect, 1);
  EXPECT_EQ(Read(kSpiRegStatus) & (kSpiStatusBusy | kSpiStatusEmpty), kSpiStatusBusy);
  clock.Advance(10000);
  EXPECT_EQ(Read(kSpiRegStatus), kSpiStatusNotFull | kSpiStatusEmpty);
  EXPECT_EQ(slave.bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(spi.TransferSizes(), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(spi.Refused().empty());
}

TEST_F(SpiControllerTest, EachFrameTakesEightSerialClocks) {
  SetUpForSending();
  Queue(std::vector<uint8_t>(16, 0xA5));
  Write(kSpiRegSelect, 1);
  uint64_t start = clock.NowNs();  // 8 x 28 / 144 MHz = 1555.6 ns a frame
  uint64_t lastBusy = start, firstEmpty = 0;
  while (clock.NowNs() - start < 40000) {
    uint32_t status = Read(kSpiRegStatus);
    if ((status & kSpiStatusBusy) != 0) lastBusy = clock.NowNs();
    if ((status & kSpiStatusEmpty) != 0 && firstEmpty == 0) firstEmpty = clock.NowNs();
  }
  EXPECT_NEAR(double(lastBusy - start), 16 * 1556.0, 60.0);
  EXPECT_NEAR(double(firstEmpty - start), 15 * 1556.0, 60.0);  // the last frame leaves the FIFO
  EXPECT_EQ(slave.bytes.size(), 16u);
  EXPECT_EQ(spi.FramesSent(), 16u);
}

TEST_F(SpiControllerTest, RefusesWhatTheControllerCannotDo) {
  struct Case {
    const char *name;
    void (*act)(SpiControllerTest &);
    const char *refusal;
    size_t delivered;
  };
  const Case cases[] = {
      {"data while disabled",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Write(kSpiRegEnable, 0);
         t.Write(kSpiRegData, 0x42);
       },
       "data 0x42 written while the controller is disabled", 0},
      {"seventeenth byte",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Queue(std::vector<uint8_t>(17, 0x11));
         t.Write(kSpiRegSelect, 1);
       },
       "data 0x11 written into a full transmit FIFO", 16},
      {"control 0 while enabled",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Write(kSpiRegControl0, 0x1C3);
         t.Queue({7});
         t.Write(kSpiRegSelect, 1);
       },
       "control 0 written (0x1C3) while the controller is enabled", 1},
      {"divider while enabled",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Write(kSpiRegDivider, 2);
       },
       "clock divider written (0x2) while the controller is enabled", 0},
      {"16-bit frames",
       [](SpiControllerTest &t) {
         t.SetUpForSending(0x1CF);
         t.Queue({7});
         t.Write(kSpiRegSelect, 1);
       },
       "transfer with 16-bit frames refused: the slaves take bytes", 0},
      {"divider 0",
       [](SpiControllerTest &t) {
         t.SetUpForSending(0x1C7, 0);
         t.Queue({7});
         t.Write(kSpiRegSelect, 1);
       },
       "transfer with clock divider 0 refused: the serial clock is off", 0},
      {"loopback",
       [](SpiControllerTest &t) {
         t.SetUpForSending(0x9C7);
         t.Queue({7});
         t.Write(kSpiRegSelect, 1);
       },
       "transfer in loopback refused: nothing would reach the slave", 0},
      {"receive only",
       [](SpiControllerTest &t) {
         t.SetUpForSending(0x2C7);
         t.Queue({7});
         t.Write(kSpiRegSelect, 1);
       },
       "transfer in receive-only mode refused: nothing is sent", 0},
      {"nothing on the line",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Queue({7, 8});
         t.Write(kSpiRegSelect, 2);
       },
       "frames sent to slave line 1 with nothing connected", 0},
      {"disabled mid-transfer",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Queue({1, 2, 3, 4});
         t.Write(kSpiRegSelect, 1);
         t.clock.Advance(1600);  // one frame out
         t.Write(kSpiRegEnable, 0);
       },
       "controller disabled during a transfer: 3 frames dropped", 1},
      {"deselected mid-frame",
       [](SpiControllerTest &t) {
         t.SetUpForSending();
         t.Queue({1});
         t.Write(kSpiRegSelect, 1);
         t.Write(kSpiRegSelect, 0);
       },
       "slave deselected while a frame was shifting out: the frame is lost", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    spi.Reset();
    slave.bytes.clear();
    size_t refusedBefore = spi.Refused().size();
    c.act(*this);
    clock.Advance(100000);
    Read(kSpiRegStatus);
    ASSERT_EQ(spi.Refused().size(), refusedBefore + 1);
    EXPECT_EQ(spi.Refused().back(), c.refusal);
    EXPECT_EQ(slave.bytes.size(), c.delivered);
  }
}

TEST_F(SpiControllerTest, ResetSettingsAreEightBitFramesAndEveryInterruptUnmasked) {
  EXPECT_EQ(Read(kSpiRegControl0), 0x7u);
  EXPECT_EQ(Read(kSpiRegInterruptMask), 0x3Fu);
  EXPECT_EQ(Read(kSpiRegEnable), 0u);
  EXPECT_EQ(Read(kSpiRegStatus), kSpiStatusNotFull | kSpiStatusEmpty);
}

TEST_F(SpiControllerTest, StuckBusyControllerSendsNothingAndNeverGoesIdle) {
  spi.SetStuckBusy(true);
  SetUpForSending();
  Queue({1, 2});
  Write(kSpiRegSelect, 1);
  clock.Advance(1000000);
  EXPECT_EQ(Read(kSpiRegStatus) & (kSpiStatusBusy | kSpiStatusEmpty), kSpiStatusBusy);
  EXPECT_TRUE(slave.bytes.empty());
  spi.SetStuckBusy(false);  // cleared: the queued frames go
  Write(kSpiRegSelect, 0);
  Write(kSpiRegSelect, 1);
  clock.Advance(10000);
  EXPECT_EQ(Read(kSpiRegStatus), kSpiStatusNotFull | kSpiStatusEmpty);
  EXPECT_EQ(slave.bytes, (std::vector<uint8_t>{1, 2}));
}

TEST_F(SpiControllerTest, TraceHasOneEntryPerTransfer) {
  SetUpForSending();
  for (size_t n : {16u, 16u, 1u}) {
    Write(kSpiRegSelect, 0);
    Queue(std::vector<uint8_t>(n, 0xFF));
    Write(kSpiRegSelect, 1);
    clock.Advance(30000);
    Read(kSpiRegStatus);
  }
  EXPECT_EQ(spi.TransferSizes(), (std::vector<uint32_t>{16, 16, 1}));
  EXPECT_EQ(spi.Transfers(), 3u);
}

}  // namespace
}  // namespace sim
