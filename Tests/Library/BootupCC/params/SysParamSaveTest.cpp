// Saving the system parameter area: the board address, the boot-ROM flag
// word that shares the backup block, failures and power cuts.
#include <gtest/gtest.h>

#include "Core/RunControl.h"
#include "ParamsTestSupport.h"
#include "package/BootRomFlag.h"

namespace paramtest {
namespace {

// This is the flag word as it reads back after BTRM_FLAG_VALID is set.
constexpr uint32_t kFlagValid = 0x5A5A5A5Au;

class SysParamSaveTest : public ParamsTest {
 protected:
  // Both copies start at count 3. The write log is cleared after init so WriteCount sees only the
  // test's own writes.
  void StartWith(uint32_t address) {
    Put(kMain, MakeParams(3, address));
    Put(kBackup, MakeParams(3, address));
    ASSERT_EQ(InitBoardParamAreas(), 0) << Console();
    board->flashAccess->ClearWriteCalls();
  }
};

TEST_F(SysParamSaveTest, SettingTheStoredAddressAgainWritesNothing) {
  StartWith(0x0A000006u);
  EXPECT_EQ(Drv_SetNeIp(0x0A000006u), 0);
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_EQ(board->bootFlash->Totals().erases, 0u);
  // An all-ones address is refused and writes nothing.
  EXPECT_EQ(Drv_SetNeIp(0xFFFFFFFFu), -1);
  EXPECT_EQ(WriteCount(), 0u);
}

TEST_F(SysParamSaveTest, ANewAddressIsSavedInBothCopiesWithTheBootLineTargetSet) {
  StartWith(0x0A000006u);
  // Both copies go from count 3 to 4. The boot line's target takes the new address with
  // MakeParams' mask of 0xFFFFFF00.
  ASSERT_EQ(Drv_SetNeIp(0x0A010206u), 0);
  for (uint32_t copy : {kMain, kBackup}) {
    Record r = Copy(copy);
    EXPECT_TRUE(ReferenceValid(r));
    EXPECT_EQ(Word(r, SP_OFF_WRITE_COUNT), 4u);
    EXPECT_EQ(Word(r, SP_OFF_ADDRESS), uint32_t(SP_TAG_ADDRESS_SET));
    EXPECT_EQ(Word(r, SP_OFF_ADDRESS + 4), 0x0A010206u);
    EXPECT_EQ(Text(r, SP_OFF_BOOT_LINE, 256), "mottsec(1,0):vxWorks e=10.1.2.6:FFFFFF00 u=target");
  }
  EXPECT_NE(Console().find("Drv_spSysParam->MainSysAddr = 40480000\nDrv_spSysParam->BakSysAddr = 406a0000\n"
                           "dwBlk = 24\n"),
            std::string::npos)
      << Console();
  EXPECT_NE(Console().find("dwBlk = 35\n"), std::string::npos);
}

TEST_F(SysParamSaveTest, AFixedBootLineKeepsItsTextWhenTheAddressChanges) {
  Put(kMain, MakeParams(3, 0xA));
  Put(kBackup, MakeParams(3, 0xA));
  SYS_PARAM_DESC desc = {};
  desc.MainSysAddr = SYS_PARAM_MAIN_ADDR;
  desc.BakSysAddr = SYS_PARAM_BACKUP_ADDR;
  desc.ulFixedBootLine = 1;
  ASSERT_EQ(Drv_InitSysParam(&desc, "dev(0,0)"), 0);
  ASSERT_EQ(Drv_SetNeIp(0x0A010206u), 0);
  EXPECT_EQ(Text(Copy(kMain), SP_OFF_BOOT_LINE, 256), "mottsec(1,0):vxWorks e=10.0.0.9:FFFFFF00 u=target");
  EXPECT_EQ(Word(Copy(kMain), SP_OFF_ADDRESS + 4), 0x0A010206u);
}

TEST_F(SysParamSaveTest, SavesKeepTheBootRomFlagAndItsWritesKeepTheBackupValid) {
  StartWith(0x0A000006u);
  // The flag word sits in the backup copy's block. Setting it to writing (0) and then to valid
  // must leave the backup record valid.
  ASSERT_EQ(BTRM_ValidFlagSet(BTRM_FLAG_WRITING), 0u);
  EXPECT_EQ(FlashWord(kFlagOffset), 0u);
  EXPECT_TRUE(ReferenceValid(Copy(kBackup)));
  ASSERT_EQ(BTRM_ValidFlagSet(BTRM_FLAG_VALID), 0u);
  EXPECT_EQ(FlashWord(kFlagOffset), kFlagValid);
  EXPECT_TRUE(ReferenceValid(Copy(kBackup)));

  // A save rewrites the backup block and must carry the valid flag over.
  ASSERT_EQ(Drv_SetNeIp(0x0A010206u), 0);
  EXPECT_EQ(FlashWord(kFlagOffset), kFlagValid);
  EXPECT_TRUE(ReferenceValid(Copy(kBackup)));
  // The next start finds both copies in step and writes nothing.
  board->flashAccess->ClearWriteCalls();
  Restart();
  ASSERT_EQ(InitBoardParamAreas(), 0);
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_EQ(FlashWord(kFlagOffset), kFlagValid);
}

TEST_F(SysParamSaveTest, AnEraseFailureStillWritesAndOneWrittenCopyIsSuccess) {
  StartWith(0x0A000006u);
  // A failed erase is only logged: the write still follows and the save returns 0.
  board->bootFlash->FailNextErase();
  EXPECT_EQ(Drv_SetNeIp(0x0A010206u), 0);
  EXPECT_NE(BootLog().find("Erase Flash Error dwBlk = 36, errcode = "), std::string::npos) << BootLog();
  EXPECT_EQ(Word(Copy(kBackup), SP_OFF_ADDRESS + 4), 0x0A010206u);

  UseFlakyFlash();
  int writes = 0;
  // Only the first write fails, so the other copy is written and the save still succeeds.
  flaky->writeFilter = [&](uint32_t, std::vector<uint8_t> &) { return ++writes == 1 ? EFI_DEVICE_ERROR : EFI_SUCCESS; };
  EXPECT_EQ(Drv_SetNeIp(0x0A010207u), 0);
  EXPECT_NE(BootLog().find("Write Flash Error dwBlk = 36, errcode = 1"), std::string::npos) << BootLog();
  EXPECT_EQ(Word(Copy(kBackup), SP_OFF_ADDRESS + 4), 0x0A010207u);

  flaky->writeFilter = [](uint32_t, std::vector<uint8_t> &) { return EFI_DEVICE_ERROR; };
  // With every write failing, the save returns 1.
  EXPECT_EQ(Drv_SetNeIp(0x0A010208u), 1);
}

// Power fails during every program and every erase operation of one save in
// turn. The next start must have the old or the new address (never the
// defaults), the boot-ROM flag must be intact, and both copies valid after.
TEST_F(SysParamSaveTest, APowerCutAtEveryFlashOperationKeepsOldOrNewAndTheFlag) {
  const uint32_t oldAddress = 0x0A000006u, newAddress = 0x0A010206u;
  auto prepare = [&] {
    FreshParams();
    StartWith(oldAddress);
    ASSERT_EQ(BTRM_ValidFlagSet(BTRM_FLAG_VALID), 0u);
    board->bootFlash->ResetCounters();
  };
  prepare();
  ASSERT_EQ(Drv_SetNeIp(newAddress), 0);
  // One uninterrupted save is measured first, and its operation counts set how many cuts are
  // tried.
  uint64_t programOps = board->bootFlash->Totals().programOps;
  uint64_t erases = board->bootFlash->Totals().erases;
  ASSERT_GT(programOps, 2u);
  ASSERT_EQ(erases, 2u);

  // Cuts 1 to programOps fall on program operations and the rest fall on erases. For example, with
  // 5 program operations, cut 7 is erase 2.
  for (unsigned cut = 1; cut <= programOps + erases; ++cut) {
    bool erase = cut > programOps;
    unsigned n = erase ? unsigned(cut - programOps) : cut;
    SCOPED_TRACE(std::string("power cut during ") + (erase ? "erase " : "program operation ") + std::to_string(n));
    prepare();
    if (erase) {
      board->bootFlash->CutPowerDuringErase(n);
    } else {
      board->bootFlash->CutPowerDuringProgram(n);
    }
    // Drv_SetNeIp runs under RunGuarded so that the power cut ends the run, and the core must
    // recover before the restart.
    sim::RunEnd end = sim::RunGuarded([&] { Drv_SetNeIp(newAddress); });
    ASSERT_EQ(end.outcome, sim::RunOutcome::PowerCut);
    board->core.RecoverAfterRunEnd();

    Restart();
    ASSERT_EQ(InitBoardParamAreas(), 0);
    uint32_t address = Word(Copy(kMain), SP_OFF_ADDRESS + 4);
    // After the restart the address must be either the old one or the new one, never the defaults.
    EXPECT_TRUE(address == oldAddress || address == newAddress) << std::hex << address;
    EXPECT_EQ(FlashWord(kFlagOffset), kFlagValid);
    EXPECT_TRUE(ReferenceValid(Copy(kMain)));
    EXPECT_TRUE(ReferenceValid(Copy(kBackup)));
  }
}

}  // namespace
}  // namespace paramtest
