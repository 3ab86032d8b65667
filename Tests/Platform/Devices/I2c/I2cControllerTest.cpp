// The I2C controller: commands leave the transmit FIFO one byte time
// apart, reads fill the receive FIFO, both FIFOs hold 8, and the faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Devices/I2c/I2cController.h"
#include "Support/SimTest.h"

namespace sim {
namespace {

// Logs a start as -1 and each written byte as itself. Reads return 0x40, 0x41 and so on, so each
// byte read shows its order.
struct RecordingTarget : I2cTarget {
  void Start() override { events.push_back(-1); }
  void WriteByte(uint8_t byte) override { events.push_back(byte); }
  uint8_t ReadByte() override { return next++; }
  std::vector<int> events;  // -1 for a start
  uint8_t next = 0x40;
};

class I2cControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.Map("i2c", kI2cBus0Base, kI2cControllerSize, &i2c);
    i2c.Attach(0x68, &target);
  }
  void TearDown() override { simtest::ExpectNoUnownedAccess(bus); }

  void Write(uint32_t offset, uint32_t value) { bus.Write(kI2cBus0Base + offset, 4, value); }
  uint32_t Read(uint32_t offset) { return bus.Read(kI2cBus0Base + offset, 4); }
  void Wait(uint64_t ns) { clock.Advance(ns); }
  // One byte time at 400 kHz: nine clocks of 2.5 us.
  static constexpr uint64_t kByteNs = 22500;

  VirtualClock clock;
  MmioBus bus{clock};
  I2cController i2c{clock};
  RecordingTarget target;
};

TEST_F(I2cControllerTest, TransmitFifoDrainsOneByteTimeApart) {
  // The upper bits 0xFC00 ride along with address 0x68. The first byte after this write is
  // preceded by a start.
  Write(kI2cRegTarget, 0xFC00 | 0x68);
  Write(kI2cRegData, 0xD0);
  Write(kI2cRegData, 0x04);
  // Both bytes wait in the FIFO and one leaves per byte time.
  EXPECT_EQ(Read(kI2cRegTxLevel), 2u);
  Wait(kByteNs);
  EXPECT_EQ(Read(kI2cRegTxLevel), 1u);
  Wait(kByteNs);
  EXPECT_EQ(Read(kI2cRegTxLevel), 0u);
  EXPECT_EQ(target.events, (std::vector<int>{-1, 0xD0, 0x04}));
  // Only the address bits were replaced.
  EXPECT_EQ(i2c.Register(kI2cRegTarget), 0xFC68u);
}

TEST_F(I2cControllerTest, ReadsFillTheReceiveFifoAndARestartPrecedesThem) {
  Write(kI2cRegTarget, 0x68);
  Write(kI2cRegData, 0x05);
  // Writing the target again makes the next command begin with a restart, which is the -1 before
  // the reads.
  Write(kI2cRegTarget, 0x68);
  for (int i = 0; i < 3; ++i) Write(kI2cRegData, kI2cReadCommand);
  // Four byte times: one written byte and three reads.
  Wait(4 * kByteNs);
  EXPECT_EQ(Read(kI2cRegTxLevel), 0u);
  EXPECT_EQ(Read(kI2cRegRxLevel), 3u);
  EXPECT_EQ(Read(kI2cRegData), 0x40u);
  EXPECT_EQ(Read(kI2cRegData), 0x41u);
  // Two of the three received bytes have been taken, so one is left.
  EXPECT_EQ(Read(kI2cRegRxLevel), 1u);
  EXPECT_EQ(target.events, (std::vector<int>{-1, 0x05, -1}));
  EXPECT_EQ(i2c.Starts(), 2u);
  EXPECT_EQ(i2c.BytesRead(), 3u);
}

TEST_F(I2cControllerTest, OverflowsAreCountedAndLoseTheData) {
  Write(kI2cRegTarget, 0x68);
  // The 8-entry FIFO takes eight read commands. The ninth is lost and counted as a transmit
  // overflow.
  for (int i = 0; i < 9; ++i) Write(kI2cRegData, kI2cReadCommand);  // one more than the FIFO holds
  EXPECT_EQ(i2c.TransmitOverflows(), 1u);
  Wait(8 * kByteNs);
  EXPECT_EQ(Read(kI2cRegRxLevel), 8u);
  // The receive FIFO already holds 8 bytes, so this read completes but its byte is dropped and
  // counted.
  Write(kI2cRegData, kI2cReadCommand);  // the ninth read has no room
  Wait(kByteNs);
  EXPECT_EQ(Read(kI2cRegRxLevel), 8u);
  EXPECT_EQ(i2c.ReceiveOverflows(), 1u);
  EXPECT_EQ(i2c.MaxReadsOutstanding(), 9u);
}

TEST_F(I2cControllerTest, NobodyAtTheAddressAnswersNothing) {
  // No target is attached at 0x50. Both commands leave the FIFO, nothing is received, and each
  // counts as unacknowledged.
  Write(kI2cRegTarget, 0x50);
  Write(kI2cRegData, 0xA0);
  Write(kI2cRegData, kI2cReadCommand);
  Wait(2 * kByteNs);
  EXPECT_EQ(Read(kI2cRegTxLevel), 0u);
  EXPECT_EQ(Read(kI2cRegRxLevel), 0u);
  EXPECT_EQ(i2c.Unacknowledged(), 2u);
  EXPECT_TRUE(target.events.empty());
}

TEST_F(I2cControllerTest, StuckFifosHoldTheirLevels) {
  // With the transmit FIFO stuck, the command never leaves it and the target sees nothing.
  i2c.SetFault(I2cController::Fault::StuckTransmitFifo);
  Write(kI2cRegTarget, 0x68);
  Write(kI2cRegData, 0xD0);
  Wait(100 * kByteNs);
  EXPECT_EQ(Read(kI2cRegTxLevel), 1u);
  EXPECT_TRUE(target.events.empty());

  // Switching to the receive fault lets the held command and the read go out. The receive side
  // then reports level 0, and its data read returns 0 and takes nothing.
  i2c.SetFault(I2cController::Fault::StuckReceiveFifo);
  Write(kI2cRegData, kI2cReadCommand);
  Wait(100 * kByteNs);
  EXPECT_EQ(Read(kI2cRegTxLevel), 0u);
  EXPECT_EQ(Read(kI2cRegRxLevel), 0u);
  EXPECT_EQ(Read(kI2cRegData), 0u);
  i2c.SetFault(I2cController::Fault::None);
  EXPECT_EQ(Read(kI2cRegRxLevel), 1u);  // the byte was received all along
}

}  // namespace
}  // namespace sim
