// End-to-end boots on a simulated board in a temporary board directory:
// NandCtl, StorageInit, FpgaLoad and BootAgent loaded as the firmware core
// loads them, real kvfs on the NAND model, "ofs1:" in the directory, and
// packages built with ccpack's own code. Boards can be powered off and on
// (flash, card and ofs1 kept) and restarted warm (RAM kept as well).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Board/Board.h"
#include "Core/RunControl.h"
#include "Devices/CpuCore.h"

#include <Records/FlashRec.h>

namespace boottest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOsEntry = 0x80900000u;
constexpr uint32_t kSharedBase = 0xBFFFF000u;

// What a test package holds. The RPS image is made from `seed` (text, so
// that LZMA has work) unless `random` asks for incompressible bytes.
struct PackageRecipe {
  uint32_t seed = 1;
  size_t osSize = 48 * 1024;
  bool random = false;
  bool bios = false;                 // base and extended BIOS members
  std::string biosVersion = "V1";    // their version text
  std::vector<uint16_t> boardTypes;  // a board-type list when not empty
  bool allInExtension = false;       // every member in the extension table
  // Defects.
  bool headerCrc = false;
  bool rpsCrc = false;          // the RPS body CRC wrong
  bool rpsNotExpandable = false;  // an intact RPS body that is not LZMA
  bool lengthOffByOne = false;
  bool memberOutsideFile = false;  // the RPS slot's offset past the end (header CRC kept right)
};

Bytes OsImage(const PackageRecipe &recipe);
Bytes BuildPackage(const PackageRecipe &recipe);
// The BIOS images BuildPackage puts in a package of that version.
Bytes BiosImageFor(const std::string &version, bool extended);

// The search array as the operating system reads it.
struct SearchSlot {
  std::string path;     // text up to the NUL (at most 61 characters)
  uint8_t errors[3];    // bytes 61, 62, 63
};

class BootFlowTest : public testing::Test {
 public:  // the scenario tables reach the fixture from outside
  void SetUp() override;
  void TearDown() override;

  // A board powered on with the four drivers loaded.
  void PowerOn();
  // Card flushed and unmounted (unless kvfs was closed for the hand-over),
  // then the board is gone; flash, card and ofs1 stay in the directory.
  void PowerOff();
  // Power off and on; RAM starts zeroed.
  void PowerCycle();
  // A warm restart: RAM (the shared area too) kept, drivers loaded again.
  void WarmRestart();

  // Runs UetRunBoot as the boot manager does.
  sim::RunEnd Boot();
  // Runs BootMain directly.
  sim::RunEnd RunBootMain();
  // Runs body on the board inside a run guard.
  sim::RunEnd Run(const std::function<void()> &body);

  // Stores a file through the firmware's file API (directories made);
  // the board clock first moves on by `advanceSeconds`, so files written
  // one after another have distinct modification times.
  void Put(const std::string &path, const Bytes &bytes, uint32_t advanceSeconds = 2);
  bool Exists(const std::string &path);

  // The boot record copies as the flash holds them.
  FlashRec Record(uint32_t offset = FLASHDESC_ADDR) const;
  bool RecordValid(uint32_t offset) const;
  // Stores the record in both copies through the firmware's FlashRecPut.
  void StoreRecord(const FlashRec &record);
  // A record whose working and current sets name startup (and signal/count).
  static FlashRec RecordNaming(const std::string &working, const std::string &previous = "",
                               uint32_t signal = 0, uint32_t count = 0);

  SearchSlot Slot(unsigned index) const;
  uint32_t Ram(uint32_t address) const { return board->memory.Read32(address); }
  void SetRam(uint32_t address, uint32_t value) { board->memory.Write32(address, value); }
  void SetBootAttempt(uint32_t attempt) { SetRam(kSharedBase + 0xF98u, attempt); }
  Bytes Memory(uint32_t address, uint32_t length) const;

  const std::string &Console() const;
  // Console text printed since the last mark.
  std::string ConsoleSinceMark() const;
  void MarkConsole();
  bool ConsoleHas(const std::string &text) const { return Console().find(text) != std::string::npos; }
  std::vector<std::string> HandOverSteps() const;
  // Fit the next boards with a board ID.
  void UseBoardId(uint16_t id) { settings.boardId = id; }

  std::string dir;
  sim::BoardSettings settings;
  std::unique_ptr<sim::Board> board;
  size_t consoleMark = 0;
};

// Expected operating-system start: the CPU branched to the load address
// with the image of recipe there.
::testing::AssertionResult StartedImage(const sim::RunEnd &end, const sim::Board &board, const PackageRecipe &recipe);

}  // namespace boottest
