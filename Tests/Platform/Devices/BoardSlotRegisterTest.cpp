// The board slot word as firmware sees it on the board's bus.
#include <gtest/gtest.h>

#include <Library/BoardBindingLib.h>

#include "Devices/BoardSlotRegister.h"
#include "Support/BoardFixture.h"

namespace {

class BoardSlotRegisterTest : public simtest::BoardTest {};

TEST_F(BoardSlotRegisterTest, ReadsTheWiredValueAndIgnoresWrites) {
  // Until SetValue is called, the wired value reads as zero.
  EXPECT_EQ(MmioRead16(sim::kBoardSlotRegisterBase), 0u);
  board->boardSlot->SetValue(0xDAEB);
  // The write reaches the register but must not change it. It is only counted by
  // IgnoredWriteCount.
  MmioWrite16(sim::kBoardSlotRegisterBase, 0);
  EXPECT_EQ(MmioRead16(sim::kBoardSlotRegisterBase), 0xDAEBu);
  // A 32-bit read gives the 16-bit value zero-extended. The byte at +1 is the upper byte 0xDA, so
  // the word is little-endian.
  EXPECT_EQ(MmioRead32(sim::kBoardSlotRegisterBase), 0x0000DAEBu);
  EXPECT_EQ(MmioRead8(sim::kBoardSlotRegisterBase + 1), 0xDAu);
  EXPECT_EQ(board->boardSlot->IgnoredWriteCount(), 1u);
}

}  // namespace
