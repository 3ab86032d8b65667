// The FPGA memory test (with its bounded wait) and the saved-register dump,
// on the board's FPGA and memory models.
#include <gtest/gtest.h>

#include <cstring>

#include "../records/RecordTestSupport.h"
#include "Devices/Fpga/Fpga.h"

#include <Library/BoardDevicesLib.h>

namespace rectest {
namespace {

// These are the two memory words where the test stores its results. kUntouched fills both
// beforehand, so a word still holding it was never written.
constexpr uint32_t kLeftResult = 0xBFE00004u;
constexpr uint32_t kRightResult = 0xBFE00008u;
constexpr uint32_t kUntouched = 0x77777777u;

class BoardDiagnosticsTest : public RecordTest {
 protected:
  // memcpy reads the mapped bytes without assuming they are aligned for a uint32_t.
  uint32_t Memory32(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, board->memory.Map(address, 4), 4);
    return value;
  }
  void SetMemory32(uint32_t address, uint32_t value) { std::memcpy(board->memory.Map(address, 4), &value, 4); }
  // Builds a fresh, configured FPGA with the case in register 5 and registers 18 to 20 holding
  // values that match their hex addresses. For example, register 18 logs as addr:0x12 with
  // regValue:0x18. The plan is then set and both result words are refilled.
  void Prepare(uint8_t testCase, const sim::Fpga::MemoryTestPlan &plan) {
    FreshBoard();
    board->fpga->ForceConfigured();
    board->fpga->SetRegister(5, testCase);
    board->fpga->SetRegister(18, 0x18);
    board->fpga->SetRegister(19, 0x19);
    board->fpga->SetRegister(20, 0x20);
    board->fpga->SetMemoryTestPlan(plan);
    SetMemory32(kLeftResult, kUntouched);
    SetMemory32(kRightResult, kUntouched);
  }
};

// The case selects the result word: case 0 writes the left word, while cases 1 and 3 write the
// right word. A stored 0 means success and 1 means failure; for example, case 3 with register 21
// at 1 stores 1 on the right.
TEST_F(BoardDiagnosticsTest, TheMemoryTestStoresAndLogsItsResultForItsCase) {
  struct {
    const char *message;
    uint8_t testCase;
    uint8_t r17, r21;
    uint32_t left, right;
  } const cases[] = {
      {"test fpga check left lab or right ram successfully,the detail is\n", 0, 0, 0, 0, kUntouched},
      {"test fpga check right lab or left ram successfully,the detail is:\n", 1, 0x10, 0x02, kUntouched, 0},
      {"test fpga check right lab or left ram failed,the detail is:\n", 3, 0, 1, kUntouched, 1},
      {"test fpga check left lab or right ram failed,the detail is:\n", 0, 0x81, 0, 1, kUntouched},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    sim::Fpga::MemoryTestPlan plan;
    plan.pollsUntilDone = 4;
    plan.result17 = c.r17;
    plan.result21 = c.r21;
    Prepare(c.testCase, plan);
    FpgaMemoryTest();
    EXPECT_EQ(board->fpga->MemoryTestsStarted(), 1u);
    EXPECT_EQ(Memory32(kLeftResult), c.left);
    EXPECT_EQ(Memory32(kRightResult), c.right);
    char details[256];
    std::snprintf(details, sizeof(details),
                  "addr:0x11,regValue:0x%x\naddr:0x12,regValue:0x18\naddr:0x13,regValue:0x19\n"
                  "addr:0x14,regValue:0x20\naddr:0x15,regValue:0x%x\n",
                  c.r17, c.r21);
    // The verdict, then the details (the boot log's own creation message
    // may come between them on a fresh card).
    size_t verdict = Console().find(c.message);
    ASSERT_NE(verdict, std::string::npos) << Console();
    EXPECT_NE(Console().find(details, verdict), std::string::npos) << Console();
    EXPECT_NE(BootLog().find(c.message), std::string::npos);
  }
}

// A test that never finishes must be abandoned after between 10 and 11 s of board time. Case 1
// then records a failure in the right word and logs the limit in microseconds.
TEST_F(BoardDiagnosticsTest, AHungMemoryTestEndsAfterItsTimeLimitAsAFailure) {
  sim::Fpga::MemoryTestPlan plan;
  plan.hangs = true;
  Prepare(1, plan);
  uint64_t start = board->clock.NowNs();
  FpgaMemoryTest();
  uint64_t waited = board->clock.NowNs() - start;
  EXPECT_GE(waited, 10'000'000'000ull);
  EXPECT_LT(waited, 11'000'000'000ull);
  EXPECT_EQ(Memory32(kRightResult), 1u);
  EXPECT_EQ(Memory32(kLeftResult), kUntouched);
  EXPECT_NE(Console().find("test fpga check timed out after 10000000 us, case 1\n"), std::string::npos) << Console();
}

// Three groups of four words, at 0xBFFFF700, 0xBFFFF710 and 0xBFFFF720, are printed interleaved by
// index: A, B and C for index 0, then again for index 1. Index 3 of group C is 0x18020480 + 0xC =
// 0x1802048c, holding 0xc3.
TEST_F(BoardDiagnosticsTest, SavedRegistersAreDumpedByIndexAcrossTheGroups) {
  for (uint32_t i = 0; i < 4; ++i) {
    SetMemory32(0xBFFFF700u + 4 * i, 0xA0 + i);
    SetMemory32(0xBFFFF710u + 4 * i, 0xB0 + i);
    SetMemory32(0xBFFFF720u + 4 * i, 0xC0 + i);
  }
  DumpSavedRegisters();
  EXPECT_NE(Console().find("reg 0x180200b4:0xa0 !\n"), std::string::npos);
  EXPECT_NE(Console().find("reg 0x18020420:0xb0 !\nreg 0x18020480:0xc0 !\nreg 0x180200b8:0xa1 !\n"),
            std::string::npos)
      << Console();
  EXPECT_NE(Console().find("reg 0x1802048c:0xc3 !\n"), std::string::npos);
  EXPECT_NE(BootLog().find("reg 0x18020428:0xb2 !"), std::string::npos);

  ClearConsole();
  // With bit 0 of gBootDebugMask cleared, the dump prints nothing at all.
  gBootDebugMask &= ~1u;
  DumpSavedRegisters();
  EXPECT_EQ(Console(), "");
}

}  // namespace
}  // namespace rectest
