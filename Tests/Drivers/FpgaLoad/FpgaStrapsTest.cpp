// After a load the straps (and on board 1452 the slot word) go to the new
// logic, board by board; a failed load hands nothing over.
#include "FpgaLoadFixture.h"

namespace simtest {
namespace {

constexpr uint8_t kUntouched = 0xEE;  // logic default of the registers under test
const unsigned kHandedOver[] = {0, 4, 11, 12, 15, 23, 56, 93};

class FpgaStrapsTest : public FpgaLoadTest {
 protected:
  void LoadWithSentinels() {
    for (unsigned n : kHandedOver) Fpga().SetLogicDefault(n, kUntouched);
    Fpga().SetLogicDefault(89, 0x41);
    ASSERT_EQ(Load(Pattern(32)), FPGA_LOAD_SUCCESS);
  }
};

TEST_F(FpgaStrapsTest, StrapsGoToRegistersZeroAndFiftySixInTheBoardsOrder) {
  // Board 1452 (and 1460, 1466) takes straps 6..3 into register 0 and
  // 11..7 into register 56; the others take 5..2 and 10..6. Highest strap
  // first: bit 0 of the register is the highest strap of its range.
  const struct {
    uint16_t boardId;
    uint32_t straps;
    uint8_t reg0, reg56;
  } cases[] = {
      {1452, 0x00000040, 0x01, 0x00}, {1000, 0x00000040, 0x00, 0x10},  // strap 6
      {1452, 0x00000804, 0x00, 0x01}, {1477, 0x00000804, 0x08, 0x00},  // straps 11 and 2
      {1452, 0x00000128, 0x0A, 0x08}, {1484, 0x00000128, 0x05, 0x04},  // straps 3, 5, 8
      {1452, 0x00000FFC, 0x0F, 0x1F}, {1477, 0x00000FFC, 0x0F, 0x1F},  // straps 2-11
      {1460, 0xFFFFF003, 0x00, 0x00}, {1484, 0xFFFFF003, 0x00, 0x00},  // all but 2-11
      {1466, 0x00000080, 0x00, 0x10}, {1461, 0x00000080, 0x00, 0x08},  // strap 7
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.boardId << " straps 0x" << std::hex << c.straps);
    sim::BoardSettings s;
    s.boardId = c.boardId;
    s.straps = c.straps;
    PowerOn(s);
    LoadWithSentinels();
    EXPECT_EQ(Fpga().Register(0), c.reg0);
    EXPECT_EQ(Fpga().Register(56), c.reg56);
    EXPECT_EQ(Fpga().Register(4), 0x79u);
    EXPECT_EQ(Fpga().Register(89), 0x43u);  // bit 1 set, the others kept
  }
}

TEST_F(FpgaStrapsTest, BoardsOf1452LogicTakeTheSlotWordFields) {
  // Slot word 0xDAEB: bit 0 = 1, bits 1-5 = 0x15, bits 6-12 = 0x6B, bits 13-15 = 6.
  for (uint16_t boardId : {1452, 1460, 1466}) {
    SCOPED_TRACE(boardId);
    sim::BoardSettings s;
    s.boardId = boardId;
    PowerOn(s);
    board->boardSlot->SetValue(0xDAEB);
    LoadWithSentinels();
    EXPECT_EQ(Fpga().Register(23), 0x01u);
    EXPECT_EQ(Fpga().Register(15), 0x15u);
    EXPECT_EQ(Fpga().Register(11), 0x6Bu);
    EXPECT_EQ(Fpga().Register(12), 0x06u);
    EXPECT_EQ(Fpga().Register(93), 0x00u);
  }
}

TEST_F(FpgaStrapsTest, OtherBoardsLeaveTheSlotRegistersAlone) {
  for (uint16_t boardId : {1477, 1484, 1461, 1000}) {
    SCOPED_TRACE(boardId);
    sim::BoardSettings s;
    s.boardId = boardId;
    PowerOn(s);
    board->boardSlot->SetValue(0xDAEB);
    LoadWithSentinels();
    for (unsigned n : {11u, 12u, 15u, 23u, 93u}) EXPECT_EQ(Fpga().Register(n), kUntouched) << n;
    EXPECT_EQ(board->boardSlot->ReadCount(), 0u);
  }
}

TEST_F(FpgaStrapsTest, FailedLoadHandsNothingOver) {
  Fpga().SetScratchWrong(true);  // the logic runs but does not answer
  for (unsigned n : kHandedOver) Fpga().SetLogicDefault(n, kUntouched);
  Fpga().SetLogicDefault(89, 0x41);
  EXPECT_EQ(Load(Pattern(32)), FPGA_CHECK_SCRATCH_FAILED);
  for (unsigned n : kHandedOver) EXPECT_EQ(Fpga().Register(n), kUntouched) << n;
  EXPECT_EQ(Fpga().Register(89), 0x41u);
}

}  // namespace
}  // namespace simtest
