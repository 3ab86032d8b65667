// A board whose clock chip is chosen by its hardware version and whose
// time starts pinned, for the I2C and clock readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Board/Board.h"
#include "Board/HardwareVersion.h"
#include "Devices/BoardIdRegister.h"
#include "Devices/ConsoleUart.h"
#include "Devices/GpioBank.h"
#include "Devices/I2c/BcdClockChip.h"
#include "Devices/I2c/I2cController.h"
#include "Support/SimTest.h"

#include <Library/BoardDevicesLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace clocktest {

constexpr uint32_t kRegisterClockVersion = 8;
constexpr uint32_t kRtcChipVersion = 9;

class ClockBoardTest : public testing::Test {
 protected:
  void SetUp() override { PowerOn(kRtcChipVersion, "2024-03-01 00:00:00"); }
  void TearDown() override {
    simtest::ExpectNoUnownedAccess(board->bus);
    board.reset();
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // A new board of this hardware version with its time pinned to Clock.
  void PowerOn(uint32_t version, const std::string &clock, uint16_t boardId = 1452) {
    board.reset();
    sim::BoardSettings settings;
    settings.boardId = boardId;
    settings.straps = sim::StrapsWithHardwareVersion(boardId, 0, version);
    settings.clock = clock;
    board = std::make_unique<sim::Board>("", settings);
    UefiLibConstructor(nullptr, board->core.SystemTable());
  }

  const std::string &Console() const { return board->consoleUart->Text(); }
  sim::I2cController &Bus0() { return *board->i2c0; }
  sim::BcdClockChip &Chip() { return *board->clockChip; }

  std::unique_ptr<sim::Board> board;
};

}  // namespace clocktest
