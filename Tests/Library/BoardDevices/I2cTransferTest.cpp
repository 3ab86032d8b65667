// I2C transfers against the controller model: what goes on the bus, how
// reads are queued against the 8-byte receive FIFO, and every refusal and
// stall ending in its status.
#include <vector>

#include "Library/BoardDevices/ClockBoardFixture.h"

namespace clocktest {
namespace {

using I2cTransferTest = ClockBoardTest;

struct RecordingTarget : sim::I2cTarget {
  void Start() override { events.push_back(-1); }
  void WriteByte(uint8_t byte) override { events.push_back(byte); }
  uint8_t ReadByte() override { return next++; }
  std::vector<int> events;  // -1 for a start
  uint8_t next = 0x10;
};

TEST_F(I2cTransferTest, TwelveByteReadKeepsAtMostEightReadsOutstanding) {
  I2CDevice rtc = {0, 0, 0, 0x68};
  uint8_t bytes[12] = {};
  ASSERT_EQ(I2CRead(&rtc, 0, 12, bytes), EFI_SUCCESS);
  // 2024-03-01 00:00:00.00, a Friday, then registers 8.. read 0 and the
  // pointer wraps after register 15.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 5, 0x01, 0x03, 0x24}));
  EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 12), (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(Bus0().MaxReadsOutstanding(), 8u);
  EXPECT_EQ(Bus0().ReceiveOverflows(), 0u);
  EXPECT_EQ(Bus0().TransmitOverflows(), 0u);
  EXPECT_EQ(Bus0().BytesRead(), 12u);
  EXPECT_EQ(Bus0().BytesWritten(), 2u);  // the address byte and the register
}

TEST_F(I2cTransferTest, RegisterNumberIsSentAfterTheAddressOrIn16Bits) {
  RecordingTarget target;
  board->i2c1->Attach(0x4B, &target);
  I2CDevice wide = {0, 1, 1, 0x4B};
  uint8_t byte = 0;
  ASSERT_EQ(I2CRead(&wide, 0x1234, 1, &byte), EFI_SUCCESS);
  EXPECT_EQ(target.events, (std::vector<int>{-1, 0x12, 0x34, -1}));
  EXPECT_EQ(byte, 0x10);

  target.events.clear();
  I2CDevice narrow = {0, 1, 0, 0x4B};
  uint8_t two[2] = {};
  ASSERT_EQ(I2CRead(&narrow, 0x1234, 2, two), EFI_SUCCESS);
  EXPECT_EQ(target.events, (std::vector<int>{-1, 0x96, 0x34, -1}));
}

TEST_F(I2cTransferTest, RefusedRequestsSendNothing) {
  uint8_t byte = 0;
  I2CDevice eeprom = {0, 0, 0, 0x50};
  EXPECT_EQ(I2CRead(&eeprom, 0, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_NE(Console().find("[I2CRead]Unsupported I2C address(0x50)!\n"), std::string::npos);
  I2CDevice thirdBus = {0, 2, 0, 0x68};
  EXPECT_EQ(I2CRead(&thirdBus, 0, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(I2CWriteBytes(&thirdBus, 1, &byte), EFI_INVALID_PARAMETER);
  I2CDevice rtc = {0, 0, 0, 0x68};
  EXPECT_EQ(I2CRead(&rtc, 0, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(I2CRead(nullptr, 0, 1, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bus0().BytesWritten() + Bus0().Unacknowledged(), 0u);
}

TEST_F(I2cTransferTest, StalledBusEndsInItsStatus) {
  uint8_t bytes[4] = {};
  I2CDevice rtc = {0, 0, 0, 0x68};

  Bus0().SetFault(sim::I2cController::Fault::StuckTransmitFifo);
  EXPECT_EQ(I2CRead(&rtc, 0, 4, bytes), EFI_ABORTED);
  EXPECT_NE(Console().find("WriteBeforeRead  : Time out!\n"), std::string::npos) << Console();

  PowerOn(kRtcChipVersion, "2024-03-01 00:00:00");
  Bus0().SetFault(sim::I2cController::Fault::StuckReceiveFifo);
  EXPECT_EQ(I2CRead(&rtc, 0, 4, bytes), EFI_TIMEOUT);

  // The board carries the other clock: nobody answers at 0x68.
  PowerOn(kRegisterClockVersion, "2024-03-01 00:00:00");
  EXPECT_EQ(I2CRead(&rtc, 0, 4, bytes), EFI_TIMEOUT);
  EXPECT_GT(Bus0().Unacknowledged(), 0u);
}

}  // namespace
}  // namespace clocktest
