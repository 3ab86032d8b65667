// The FPGA member and load mode each board gets.
#include <gtest/gtest.h>

#include "package/BoardFpga.h"

namespace {

TEST(BoardFpgaTest, BoardsWithoutLogicKeepTheConfiguredId) {
  // Boards 1234 and 1460 return the configured id, passed as the third argument, unchanged.
  EXPECT_EQ(BoardFpgaFileIdFor(1234, 0xFF, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(BoardFpgaFileIdFor(1460, 0, 0x10000099u), 0x10000099u) << "variants are mapped by ReadBoardId";
}

TEST(BoardFpgaTest, Board1461NeedsAllFourStrapsForItsVariant) {
  // Each of these strap values lacks at least one of bits 2 to 5 (0x3C), so board 1461 gets its
  // other id.
  for (uint32_t straps : {0x04u, 0x0Cu, 0x1Cu, 0x38u, 0x34u}) {
    EXPECT_EQ(BoardFpgaFileIdFor(1461, straps, 0), 0x10000012u) << straps;
  }
  EXPECT_EQ(BoardFpgaFileIdFor(1461, 0x3C, 0), 0x10000015u);
  // All ones also includes the four bits.
  EXPECT_EQ(BoardFpgaFileIdFor(1461, 0xFFFFFFFFu, 0), 0x10000015u);
}

TEST(BoardFpgaTest, OnlyBoards1477And1484LoadBitReversed) {
  for (UINT16 board : {1452, 1461, 1462, 1477, 1484, 1000}) {
    EXPECT_EQ(BoardFpgaLoadMode(board), board == 1477 || board == 1484 ? 1u : 0u) << board;
  }
}

}  // namespace
