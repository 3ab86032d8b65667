// BootAgent's entry and the boot protocol's first entry around the boot flow.
#include <gtest/gtest.h>

#include "BootAgentTestSupport.h"
#include "Devices/FlashAccessProtocol.h"
#include "Support/BoardFixture.h"

#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>

namespace {

using simtest::BoardTest;

const char kKrFlagLine[] = "\r\ndwKrFlgAddr = 404008c8\n";
// The boot flow's first line on a board without storage (no source boots):
// the first register of its saved-register dump.
const char kBootFlowBegins[] = "reg 0x180200b4:0x0 !\n";
const char kRunningMode[] = " -> BIOS BSP: Running Mode\n";

class UetTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(simtest::LoadBootAgent(*board), EFI_SUCCESS);
    uet = simtest::LocateUet(*board);
    ASSERT_NE(uet, nullptr);
    board->consoleUart->Clear();
  }

  sim::RunEnd RunBoot(EFI_STATUS *status) {
    return sim::RunGuarded([&] { *status = uet->UetRunBoot(uet); });
  }

  // Writes of the flag word the firmware asked for.
  uint32_t KrFlagWrites() const {
    uint32_t n = 0;
    for (const auto &call : board->flashAccess->WriteCalls()) {
      if (call.offset == KR_FLAG_WORD_OFFSET && call.length == 4) ++n;
    }
    return n;
  }

  // The console of a boot whose flow ran between Before and the mode line.
  void ExpectBootFlowAfter(const std::string &before) {
    const std::string &console = Console();
    EXPECT_EQ(console.substr(0, before.size()), before);
    EXPECT_EQ(console.find(kBootFlowBegins), before.size()) << console;
    ASSERT_GE(console.size(), sizeof(kRunningMode) - 1);
    EXPECT_EQ(console.substr(console.size() - (sizeof(kRunningMode) - 1)), kRunningMode);
  }

  UET_PROTOCOL *uet = nullptr;
};

TEST_F(UetTest, NormalBootRunsTheStepsInOrder) {
  EFI_STATUS status = -1;
  EXPECT_EQ(RunBoot(&status).outcome, sim::RunOutcome::Returned);
  EXPECT_EQ(status, EFI_SUCCESS);
  ExpectBootFlowAfter(std::string(kKrFlagLine) + "Status=Success\n");
}

TEST_F(UetTest, FlagWordIsWrittenAsBytesAtEveryCall) {
  EFI_STATUS status;
  for (int call = 1; call <= 3; ++call) {
    RunBoot(&status);
    uint8_t bytes[4];
    board->bootFlash->Read(KR_FLAG_WORD_OFFSET, bytes, 4);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x34);
    // Read back as a word it never equals 0xABCD1234, so each call writes.
    EXPECT_EQ(KrFlagWrites(), uint32_t(call)) << "call " << call;
  }
}

TEST_F(UetTest, FlagWordHoldingTheExpectedWordIsLeftAlone) {
  board->bootFlash->Write32(KR_FLAG_WORD_OFFSET, KR_FLAG_EXPECTED);
  EFI_STATUS status;
  RunBoot(&status);
  EXPECT_EQ(KrFlagWrites(), 0u);
}

TEST_F(UetTest, FailedFlagWriteIsReportedAndIgnored) {
  board->bootFlash->Write32(KR_FLAG_WORD_OFFSET, 0);  // programming AB CD 12 34 needs an erase
  board->bootFlash->FailNextWrite();
  EFI_STATUS status = -1;
  RunBoot(&status);
  EXPECT_EQ(status, EFI_SUCCESS);
  ExpectBootFlowAfter(std::string(kKrFlagLine) + "Flash Write Error,Status=Device Error\n" + "Status=Success\n");
}

class UetWithoutNicTest : public UetTest {
 protected:
  void SetUp() override {
    settings.net.nicCount = 0;
    UetTest::SetUp();
  }
};

TEST_F(UetWithoutNicTest, TestModeStopsWhenTheNetworkStepFails) {
  gTestMode = 1;
  EFI_STATUS status = 0;
  RunBoot(&status);
  EXPECT_EQ(status, EFI_NOT_FOUND);
  // No NIC on either way to the configuration, then the step's status.
  EXPECT_EQ(Console(), std::string(kKrFlagLine) + "Status = Not Found\n" + "Status = Not Found\n" +
                           "Status=Not Found\n");
}

TEST_F(UetWithoutNicTest, TestModeRetriesExtBiosMaintenanceEvery500Units) {
  gTestMode = 1;
  gSkipTestNetConfig = 1;
  // Without a NIC the test host download fails at once every time; the
  // retry loop runs until the simulator's watchdog ends the run.
  const uint64_t limitNs = board->clock.NowNs() + 5 * 705032704ull + 1000000;
  board->clock.SetTimeLimit(
      limitNs,
      [](void *, uint64_t now) {
        sim::RunEnd end;
        end.outcome = sim::RunOutcome::Halted;
        end.timeNs = now;
        sim::EndRun(end);
      },
      nullptr);
  EFI_STATUS status;
  EXPECT_EQ(RunBoot(&status).outcome, sim::RunOutcome::Halted);
  const std::string attempt = "LoadExtBiosFail,No = 80000001.\n";
  size_t attempts = 0;
  for (size_t at = Console().find(attempt); at != std::string::npos; at = Console().find(attempt, at + 1)) ++attempts;
  EXPECT_EQ(attempts, 6u) << Console();
  EXPECT_EQ(Console().find(kRunningMode), std::string::npos);
}

TEST_F(UetTest, ReturningBootFlowClearsTheTestBootWord) {
  board->bootFlash->Write32(TEST_BOOT_WORD_OFFSET, TEST_MODE_MAGIC);
  gTestMode = 0;
  EFI_STATUS status;
  RunBoot(&status);
  EXPECT_EQ(FlashWord(TEST_BOOT_WORD_OFFSET), 0xFFFFFFFFu);
  EXPECT_EQ(gTestMode, 1);
  ExpectBootFlowAfter(std::string(kKrFlagLine) + "Status=Success\n");
}

TEST_F(UetTest, SkippedBootFlowPrintsNoStatusLine) {
  gSkipBootFlow = 1;
  EFI_STATUS status = -1;
  RunBoot(&status);
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(Console(), std::string(kKrFlagLine) + kRunningMode);
}

TEST_F(UetWithoutNicTest, OtherEntriesPassTheirResultsUp) {
  EXPECT_EQ(uet->UetSetTestParameters(uet, const_cast<CHAR8 *>("10.0.0.1"), const_cast<CHAR8 *>("dir"),
                                      const_cast<CHAR8 *>("f")),
            EFI_SUCCESS);
  char record[18];
  board->bootFlash->Read(TEST_PARAM_RECORD_OFFSET, record, sizeof(record));
  EXPECT_EQ(std::string(record, sizeof(record)), "ICT10.0.0.1*dir*f*");
  EXPECT_EQ(uet->UetSetTestParameters(uet, const_cast<CHAR8 *>("10.0.0.1"), const_cast<CHAR8 *>(""),
                                      const_cast<CHAR8 *>("f")),
            EFI_INVALID_PARAMETER);
  // No NIC: the board address step fails (stage 0xF with its status).
  EXPECT_EQ(uint32_t(uet->UetDownloadSoftwareList(uet)), 0xF0000000u | (uint32_t(EFI_NOT_FOUND) & 0xFFFFFFu));
}

TEST_F(BoardTest, InstallFailureUnloadsTheImageAndKeepsTheLoadedOne) {
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(simtest::LoadBootAgent(*board, &handle), EFI_SUCCESS);
  UET_PROTOCOL *loaded = simtest::LocateUet(*board);
  BOOT_AGENT_INSTANCE *instance = mBootAgent;
  size_t pool = board->core.PoolBytesInUse();
  board->consoleUart->Clear();
  // The protocol is already on this handle, so the second entry's install
  // fails: the entry returns the error and nothing of that load stays.
  EXPECT_EQ(BootAgentEntryPoint(handle, board->core.SystemTable()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Console(),
            "\nStatus=Invalid Parameter\n"
            "[InitializeUET:]InstallMultipleProtocolInterfaces Error !\n");
  EXPECT_EQ(board->core.PoolBytesInUse(), pool);
  EXPECT_EQ(mBootAgent, instance);
  EXPECT_EQ(simtest::LocateUet(*board), loaded);
}

TEST_F(BoardTest, AnAllocationFailureAtEachStepOfTheEntryKeepsTheLoadedDriverWhole) {
  ASSERT_EQ(simtest::LoadBootAgent(*board), EFI_SUCCESS);
  BOOT_AGENT_INSTANCE *instance = mBootAgent;
  UET_PROTOCOL *loaded = simtest::LocateUet(*board);
  for (unsigned failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
    size_t pool = board->core.PoolBytesInUse();
    board->core.FailAllocationAfter(failing);
    EXPECT_EQ(BootAgentEntryPoint(board->core.CreateImageHandle("BootAgent again"), board->core.SystemTable()),
              EFI_OUT_OF_RESOURCES);
    board->core.FailAllocationAfter(0);
    EXPECT_EQ(board->core.PoolBytesInUse(), pool);
    EXPECT_EQ(mBootAgent, instance);
    EXPECT_EQ(simtest::LocateUet(*board), loaded);
  }
  // The libraries still work on the loaded driver's state.
  EXPECT_EQ(LedShowReason(LED_REASON_BOOTING), EFI_SUCCESS);
  EXPECT_EQ(board->core.OpenEventCount(), 1u);
  EXPECT_EQ(InitBoardParamAreas(), 0);
  EXPECT_NE(SysParamRecord(), nullptr);
}

TEST_F(BoardTest, FailedTestBootWordWriteDoesNotStopTheLoad) {
  // A previous test-mode load left the word set, so this load must erase.
  board->bootFlash->Write32(TEST_BOOT_WORD_OFFSET, TEST_MODE_MAGIC);
  board->bootFlash->FailNextErase();
  EXPECT_EQ(simtest::LoadBootAgent(*board), EFI_SUCCESS);
  EXPECT_EQ(Console(), "\nStatus=Device Error\n");
  EXPECT_NE(simtest::LocateUet(*board), nullptr);
}

}  // namespace
