// The hardware version from the straps, read in reverse line order, and
// on which lines for which board.
#include "Library/BoardDevices/ClockBoardFixture.h"

namespace clocktest {
namespace {

using HardwareVersionTest = ClockBoardTest;

TEST_F(HardwareVersionTest, VersionBitsComeFromTheBoardsStrapLines) {
  const struct {
    uint16_t boardId;
    uint32_t straps;
    uint32_t version;
  } cases[] = {
      {1452, 1u << 11, 1}, {1452, 1u << 7, 16}, {1452, 0x0F80, 31}, {1452, 0x007F, 0},
      {1460, 1u << 11, 1},  // a variant of 1452
      {1477, 1u << 10, 1}, {1477, 1u << 6, 16}, {1477, 0x07C0, 31}, {1477, 1u << 11, 0},
      {1452, (1u << 8) | (1u << 11), 9},  // the first version with the RTC chip
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.boardId << " straps 0x" << std::hex << c.straps);
    board->boardId->SetValue(c.boardId);
    board->gpioB->SetExternalLevels(c.straps);
    EXPECT_EQ(ReadHardwareVersion(), c.version);
    EXPECT_EQ(sim::HardwareVersionOf(c.boardId, c.straps), c.version);
  }
}

}  // namespace
}  // namespace clocktest
