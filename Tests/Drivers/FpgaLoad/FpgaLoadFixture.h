// A board with FpgaLoad loaded, the SPI transfers traced, and the loader's
// console lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/BoardSlotRegister.h"
#include "Devices/Fpga/Fpga.h"
#include "Devices/FreeRunningCounter.h"
#include "Devices/GpioBank.h"
#include "Devices/SpiController.h"
#include "Support/BoardFixture.h"
#include "Support/FpgaLoadTestSupport.h"

#include "FpgaLoad.h"

namespace simtest {

// These lines must match the loader's output byte for byte: the send and check lines end in
// "\r\n", but the argument-check line ends in "\n" alone.
constexpr const char *kSendBegin = "SPI Sending Data..................................begin\r\n";
constexpr const char *kSendDone = "SPI Sending Data..................................done\r\n";
constexpr const char *kSendFailed = "SPI Sending Data..................................failed\r\n";
constexpr const char *kCheckDone = "Check Load FPGA...................................done\r\n";
constexpr const char *kBadArgument = "FPGA load Func Entry Parameter Check Failed!\n";
// "Check Load FPGA Error(%r)! " with results 2 and 3.
constexpr const char *kCheckError2 = "Check Load FPGA Error(Warning Delete Failure)! \r\n";
constexpr const char *kCheckError3 = "Check Load FPGA Error(Warning Write Failure)! \r\n";

// StartLoader uses the board, so BoardTest::SetUp must build the board before it runs; tests then
// begin with the loader started and the console empty.
class FpgaLoadTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    StartLoader();
  }
  void TearDown() override {
    // Devices record the requests they refuse, and each one fails the test at tear-down; SPI and
    // FPGA refusals can be switched off per test, but GPIO A refusals never can. The base TearDown
    // runs last so the board is still alive while they are read.
    if (!allowSpiRefusals) {
      for (const std::string &why : board->spi->Refused()) ADD_FAILURE() << "SPI: " << why;
    }
    for (const std::string &why : board->gpioA->Refused()) ADD_FAILURE() << why;
    if (!allowFpgaRefusals) {
      for (const std::string &why : board->fpga->Refused()) ADD_FAILURE() << "FPGA: " << why;
    }
    BoardTest::TearDown();
  }

  // A fresh power-on with these settings, FpgaLoad loaded.
  void PowerOn(const sim::BoardSettings &newSettings) {
    settings = newSettings;
    // Assigning the new board destroys the old one, so any pointer a test took into the old board,
    // such as loader, stops being valid until StartLoader sets it again.
    board = std::make_unique<sim::Board>("", settings);
    // The UEFI library is pointed at the new board's system table before the loader is started on
    // that board.
    UefiLibConstructor(nullptr, board->core.SystemTable());
    StartLoader();
  }

  // Loads Image with the FPGA expecting exactly its length.
  INT32 Load(const std::vector<uint8_t> &image, UINT32 mode = FPGA_LOAD_MODE_AS_IS) {
    // Setting the model's expected length from the same vector keeps both lengths equal; tests
    // that need other lengths call LoadFpgaImage directly.
    Fpga().SetBitstreamLength(uint32_t(image.size()));
    return loader->LoadFpgaImage(mode, image.data(), UINT32(image.size()));
  }

  sim::Fpga &Fpga() { return *board->fpga; }
  sim::SpiController &Spi() { return *board->spi; }

  static std::vector<uint8_t> Pattern(size_t length, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(length);
    // With seed 1, bytes 0 and 1 are 29 and 36; i >> 8 adds one more after every 256 bytes, so
    // long images do not repeat with a 256-byte period.
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed * 29 + i * 7 + (i >> 8));
    return bytes;
  }
  // What the FPGA receives for Image: the image and 1024 closing bytes.
  static std::vector<uint8_t> Stream(std::vector<uint8_t> image) {
    // Image is taken by value, so the caller's vector keeps its original length.
    image.insert(image.end(), 1024, 0xFF);
    return image;
  }
  static std::string Repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }

  FPGA_LOADER_PROTOCOL *loader = nullptr;
  bool allowFpgaRefusals = false;
  bool allowSpiRefusals = false;  // a hung controller drops what it holds

 private:
  // The ASSERTs here only return from StartLoader, not from the test. Tracing is switched on
  // before the load so start-up transfers are recorded, and the console is cleared last so tests
  // see only their own output.
  void StartLoader() {
    board->spi->SetTracing(true);
    ASSERT_EQ(LoadFpgaLoad(*board), EFI_SUCCESS);
    loader = LocateFpgaLoader(*board);
    ASSERT_NE(loader, nullptr);
    board->consoleUart->Clear();
  }
};

}  // namespace simtest
