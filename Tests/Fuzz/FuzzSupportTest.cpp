// The fuzz support must hand every input the board its set-up left: an
// input that sees what an earlier one wrote gives findings that do not
// reproduce from the input alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "records/FlashWindow.h"
#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Devices/FlashAccessProtocol.h"
#include "ExactBuffer.h"
#include "FuzzBoard.h"
#include "FuzzConsole.h"

#include <Library/DebugLib.h>

namespace {

constexpr uint32_t kSetUpBlock = 5;    // holds a pattern after set-up
constexpr uint32_t kErasedBlock = 40;  // erased after set-up
constexpr uint32_t kKeptAddress = 0xBFFFF000u;  // the shared area
constexpr uint8_t kSetUpByte = 0x5A;

void SetUpPatternAndKeptMemory(fuzz::FuzzBoard &board) {
  board.Sim().bootFlash->FillRaw(kSetUpBlock * sim::kBootFlashBlockSize, sim::kBootFlashBlockSize, kSetUpByte);
  board.Sim().memory.Write32(kKeptAddress, 0x11223344u);
  board.KeepMemory(kKeptAddress, 0x1000);
}

// Writes through the platform's flash protocol as the firmware does: the
// set-up block needs an erase, the erased one only programming.
void FirmwareWritesBothBlocks() {
  std::vector<uint8_t> bytes(300, 0x00);
  ASSERT_EQ(FlashWindowWrite(sim::kBootFlashWindowBase + kSetUpBlock * sim::kBootFlashBlockSize + 100, bytes.data(),
                             uint32_t(bytes.size())),
            0);
  ASSERT_EQ(FlashWindowWrite(sim::kBootFlashWindowBase + kErasedBlock * sim::kBootFlashBlockSize + 7, bytes.data(),
                             uint32_t(bytes.size())),
            0);
}

bool BlockFilledWith(const sim::BootFlash &flash, uint32_t block, uint8_t value) {
  const uint8_t *bytes = flash.Data() + block * flash.BlockSize();
  for (uint32_t i = 0; i < flash.BlockSize(); ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

TEST(FuzzBoardTest, NextInputSeesTheFlashAsSetUpLeftIt) {
  fuzz::FuzzBoard board(SetUpPatternAndKeptMemory);
  sim::BootFlash &flash = *board.Sim().bootFlash;
  for (int input = 0; input < 2; ++input) {
    board.BeginInput();
    EXPECT_TRUE(BlockFilledWith(flash, kSetUpBlock, kSetUpByte)) << "input " << input;
    EXPECT_TRUE(BlockFilledWith(flash, kErasedBlock, 0xFF)) << "input " << input;
    EXPECT_TRUE(board.Sim().flashAccess->WriteCalls().empty());
    FirmwareWritesBothBlocks();
    EXPECT_FALSE(BlockFilledWith(flash, kSetUpBlock, kSetUpByte));
    EXPECT_FALSE(BlockFilledWith(flash, kErasedBlock, 0xFF));
    board.EndInput();
  }
}

TEST(FuzzBoardTest, NextInputSeesKeptMemoryAsSetUpLeftIt) {
  fuzz::FuzzBoard board(SetUpPatternAndKeptMemory);
  board.BeginInput();
  board.Sim().memory.Write32(kKeptAddress, 0);
  board.Sim().memory.Write32(kKeptAddress + 0xFFC, 0xDEADBEEFu);
  board.BeginInput();
  EXPECT_EQ(board.Sim().memory.Read32(kKeptAddress), 0x11223344u);
  EXPECT_EQ(board.Sim().memory.Read32(kKeptAddress + 0xFFC), 0u);
}

TEST(FuzzConsoleTest, MessagesReachNeitherTheUartNorABufferUnlessFormattingIsOn) {
  fuzz::FuzzBoard board;
  board.BeginInput();
  DebugPrint(DEBUG_ERROR, "dropped %d\n", 1);
  EXPECT_STREQ(fuzz::LastMessage(), "");

  fuzz::FormatConsoleMessages(true);
  DebugPrint(DEBUG_ERROR, "kept %d\n", 2);
  DebugPrint(DEBUG_INFO, "not an enabled level\n");
  EXPECT_STREQ(fuzz::LastMessage(), "kept 2\n");
  EXPECT_EQ(board.Sim().consoleUart->Text(), "");
  fuzz::DropUncheckedText();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_TEST_ASAN 1
#endif

// Sizes an input buffer goes through: growing past its allocation,
// shrinking inside a granule of the sanitizer's shadow, down to empty.
TEST(ExactBufferTest, ReadingOneBytePastTheInputIsCaught) {
#ifndef FUZZ_TEST_ASAN
  GTEST_SKIP() << "needs AddressSanitizer";
#else
  const size_t sizes[] = {13, 3, 5000, 4097, 0, 8};
  for (size_t size : sizes) {
    fuzz::ExactBuffer buffer;
    uint8_t *bytes = nullptr;
    for (size_t step : sizes) {
      bytes = buffer.Resize(step);
      if (step == size) break;
    }
    if (size > 0) {
      std::memset(bytes, 1, size);  // every byte of the input is usable
    }
    EXPECT_DEATH(
        {
          volatile uint8_t sink = bytes[size];
          (void)sink;
        },
        "use-after-poison")
        << "size " << size;
  }
#endif
}

}  // namespace
