// getFpgaFileAddr through FpgaLoad and the FPGA models: when the logic is
// loaded, with which member and in which bit order, and what a multi-ECC
// error does first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApplyTestSupport.h"
#include "Devices/BoardIdRegister.h"
#include "Devices/BootFlash.h"
#include "Devices/Fpga/Fpga.h"
#include "Devices/Fpga/FpgaErrorRegisters.h"
#include "Devices/GpioBank.h"
#include "Support/FpgaLoadTestSupport.h"
#include "package/FpgaUpdate.h"

#include <Library/BootupCCLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace applytest {
namespace {

// True when part occurs anywhere in text.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class FpgaUpdateTest : public ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    bits = Bitstream(3000, 5);
    // The FPGA model is told the bitstream length, so the bytes it receives after the bitstream
    // can be cut off in Received.
    board->fpga->SetBitstreamLength(uint32_t(bits.size()));
  }

  // Runs getFpgaFileAddr in mode 2 on the package, placed at 0x92000000.
  INT32 Update(const pkgtest::Package &package, UINT32 mode = FPGA_UPDATE_CHECK_AND_LOAD) {
    // getFpgaFileAddr works on the copy in the board model's memory at kPackageAddress, not on the
    // test's vector.
    uint8_t *buffer = board->memory.Map(kPackageAddress, package.Length());
    std::copy(package.bytes.begin(), package.bytes.end(), buffer);
    return getFpgaFileAddr(buffer, package.Length(), mode);
  }
  // The RPS member comes first and the logic member second; the default ID is the 1452 logic.
  pkgtest::Package WithLogic(uint8_t version, const Bytes &image, uint32_t id = kLogicFileId1452) {
    return MakePackage({RpsMember(Bytes(100, 1)), LogicMember(id, version, image)});
  }
  // The logic the FPGA received, without the closing bytes.
  Bytes Received() const {
    const std::vector<uint8_t> &stream = board->fpga->ReceivedStream();
    // The stream is cut to bits.size() because the loader sends closing bytes after the logic.
    return Bytes(stream.begin(), stream.begin() + std::min(stream.size(), bits.size()));
  }
  // Counts program pulses, so it counts load attempts rather than successful loads.
  uint64_t Loads() const { return board->fpga->ProgramPulses(); }

  Bytes bits;
};

// Only the 1477 logic is present, so nothing is loaded, the missing-file line is printed, and the
// step still returns DONE.
TEST_F(FpgaUpdateTest, PackageWithoutThisBoardsLogicLoadsNothing) {
  EXPECT_EQ(Update(WithLogic(3, bits, kLogicFileId1477)), FPGA_UPDATE_DONE);
  EXPECT_TRUE(Has(Console(), "\nCan't find the cpld!!\n"));
  EXPECT_EQ(Loads(), 0u);
  EXPECT_FALSE(board->fpga->Configured());
}

// The FPGA reports version 3 but is not configured and the boot-attempt word holds 4; the logic is
// loaded after at least 1.5 s, the word is cleared, and every pool byte is given back.
TEST_F(FpgaUpdateTest, UnconfiguredFpgaGetsTheLogicAfterTheStall) {
  board->fpga->SetLogicDefault(1, 3);
  SetRam(kBootAttempt, 4);
  size_t poolBefore = board->core.PoolBytesInUse();
  uint64_t start = board->clock.NowNs();
  EXPECT_EQ(Update(WithLogic(3, bits)), FPGA_UPDATE_DONE);
  EXPECT_GE(board->clock.NowNs() - start, 1500000000u) << "1.5 s before the load";
  EXPECT_TRUE(board->fpga->Configured());
  EXPECT_EQ(Received(), bits);
  EXPECT_EQ(Ram(kBootAttempt), 0u);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore);
  EXPECT_TRUE(Has(Console(), "\nThe FPGA version is 3-ff and New version!!\n"));
  EXPECT_TRUE(Has(Console(), "\nThe FPGA load status is 0 !!\n"));
  EXPECT_TRUE(Has(Console(), "Updating FPGA logic file..........................begin\n"));
  EXPECT_TRUE(Has(Console(), "Uncompressing type 3. LENGTH "));
  EXPECT_TRUE(Has(Console(), "\r\nloading FPGA file .please wait 30 s.\n\r"));
  EXPECT_TRUE(Has(Console(), "Status=Success\n"));

  // Loaded by us and running that version: the next boot keeps it.
  ClearConsole();
  // On the next boot the FPGA is configured, runs version 3 and was loaded by this code, so the
  // pulse count stays at 1.
  NextBoot();
  EXPECT_EQ(Update(WithLogic(3, bits)), FPGA_UPDATE_DONE);
  EXPECT_EQ(Loads(), 1u);
  EXPECT_TRUE(Has(Console(), "\nThe FPGA version is 3 and  had been Loaded!!\n"));
}

// Each case sets the FPGA's state before a package with version 0x85 is applied.
struct ReloadCase {
  const char *name;
  uint8_t running;       // version the logic reports
  bool configured;       // DONE high
  bool markedAsOurs;     // the loader's marker in register 4
  bool testBoot;         // TestBootWord holds 0x1234ABCD
  bool reloads;
};

class FpgaReloadTest : public FpgaUpdateTest, public testing::WithParamInterface<ReloadCase> {};

TEST_P(FpgaReloadTest, LogicIsReloadedUnlessTheConfiguredFpgaRunsItOrTheBoardBootsInTestMode) {
  const ReloadCase &c = GetParam();
  board->fpga->SetLogicDefault(1, c.running);
  if (c.configured) board->fpga->ForceConfigured();
  // 0x79 in register 4 is the marker the loader's own load leaves.
  if (c.markedAsOurs) board->fpga->SetRegister(4, 0x79);
  if (c.testBoot) board->bootFlash->Write32(kTestBootWordOffset, 0x1234ABCD);
  EXPECT_EQ(Update(WithLogic(0x85, bits)), FPGA_UPDATE_DONE);
  EXPECT_EQ(Loads() > 0, c.reloads) << Console();
  if (c.reloads) {
    EXPECT_EQ(Received(), bits);
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, FpgaReloadTest,
    testing::Values(
        ReloadCase{"RunningThisVersion", 0x85, true, true, false, false},
        // Versions are bytes: 0x85 in the register reads sign-extended.
        ReloadCase{"EqualVersionsButTheFpgaLostItsLogic", 0x85, false, false, false, true},
        ReloadCase{"EqualVersionsButConfiguredBySomethingElse", 0x85, true, false, false, true},
        ReloadCase{"OtherVersion", 0x84, true, true, false, true},
        ReloadCase{"TestModeKeepsAnyConfiguredVersion", 0x10, true, true, true, false},
        ReloadCase{"TestModeStillLoadsAnUnconfiguredFpga", 0x10, false, false, true, true}),
    [](const testing::TestParamInfo<ReloadCase> &info) { return std::string(info.param.name); });

// straps are the external levels on GPIO bank B; fileId is the logic member the board must select;
// reversed means the bit order of each byte is reversed on load.
struct BoardCase {
  uint16_t boardId;
  uint32_t straps;
  uint32_t fileId;
  bool reversed;
};

class FpgaBoardTest : public FpgaUpdateTest, public testing::WithParamInterface<BoardCase> {};

TEST_P(FpgaBoardTest, EachBoardLoadsItsOwnMemberInItsBitOrder) {
  const BoardCase &c = GetParam();
  board->boardId->SetValue(c.boardId);
  board->gpioB->SetExternalLevels(c.straps);
  // The selection reads both the board ID and the straps, so it must run after both are set.
  SelectBoardFpgaFileId();
  ASSERT_EQ(gBoardFpgaFileId, c.fileId);
  // Every board's member is in the package; only this board's is loaded.
  std::vector<Member> members = {RpsMember(Bytes(100, 1))};
  // Members for other boards carry a different pattern, so loading the wrong member would show as
  // a mismatch in Received.
  for (uint32_t id : {0x10000011u, 0x10000012u, 0x10000013u, 0x10000015u, 0x10000017u}) {
    members.push_back(LogicMember(id, 1, id == c.fileId ? bits : Bitstream(bits.size(), uint8_t(id))));
  }
  EXPECT_EQ(Update(MakePackage(members)), FPGA_UPDATE_DONE);
  EXPECT_TRUE(board->fpga->Configured()) << Console();
  EXPECT_EQ(Received(), c.reversed ? Reversed(bits) : bits);
}

// 1452 and 1466 share 0x10000011; 1461 picks 0x10000015 or 0x10000012 by its straps; 1477 and 1484
// share 0x10000017 and load it bit-reversed.
INSTANTIATE_TEST_SUITE_P(Boards, FpgaBoardTest,
                         testing::Values(BoardCase{1452, 0, 0x10000011, false}, BoardCase{1466, 0, 0x10000011, false},
                                         BoardCase{1461, 0x3C, 0x10000015, false},
                                         BoardCase{1461, 0x1C, 0x10000012, false},
                                         BoardCase{1462, 0, 0x10000013, false}, BoardCase{1477, 0, 0x10000017, true},
                                         BoardCase{1484, 0, 0x10000017, true}),
                         [](const testing::TestParamInfo<BoardCase> &info) {
                           return std::to_string(info.param.boardId) + "_straps" +
                                  std::to_string(info.param.straps);
                         });

// 0x400001 bytes is 4 MiB plus one; the expansion fails, the FPGA gets no pulse, and the pool is
// back to its starting size.
TEST_F(FpgaUpdateTest, BodyExpandingBeyondFourMiBFailsAndLoadsNothing) {
  size_t poolBefore = board->core.PoolBytesInUse();
  EXPECT_EQ(Update(WithLogic(3, Bytes(0x400001, 0))), FPGA_UPDATE_FAILED);
  EXPECT_TRUE(Has(Console(), "\r\nUncompress Fpga data error\n"));
  EXPECT_EQ(Loads(), 0u);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore);
}

// The extension-table copy carries a different pattern, and the main-table copy, listed after it,
// is the one the FPGA receives.
TEST_F(FpgaUpdateTest, TheSecondListingOfTheMemberIsLoaded) {
  Bytes first = Bitstream(bits.size(), 77);
  Member inExtension = LogicMember(kLogicFileId1452, 1, first);
  inExtension.inExtension = true;
  pkgtest::Package package = MakePackage({RpsMember(Bytes(100, 1)), inExtension, LogicMember(kLogicFileId1452, 1, bits)});
  EXPECT_EQ(Update(package), FPGA_UPDATE_DONE);
  EXPECT_EQ(Received(), bits);
  EXPECT_TRUE(Has(Console(), "\r\nthe ulTemp is:0x1\n"));
  EXPECT_TRUE(Has(Console(), "\r\nulExtFileNum = 0x1"));
}

struct EccCase {
  const char *name;
  bool doneStuckHigh;
  const char *line;
};

class FpgaMultiEccTest : public FpgaUpdateTest, public testing::WithParamInterface<EccCase> {};

// With a multi-ECC error flagged, each reset line is pulsed exactly once for at least 10000 ns,
// whether or not DONE stays high and the reset is reported as failed.
TEST_P(FpgaMultiEccTest, MultiEccErrorResetsTheFpgaAndPulsesBothResetLines) {
  board->fpgaErrors->SetMultiEccError(true);
  board->fpga->SetDoneStuckHigh(GetParam().doneStuckHigh);
  Update(WithLogic(3, bits));
  EXPECT_TRUE(Has(Console(), GetParam().line)) << Console();
  EXPECT_EQ(board->fpgaErrors->ResetAPulses(), 1u);
  EXPECT_EQ(board->fpgaErrors->ResetBPulses(), 1u);
  EXPECT_GE(board->fpgaErrors->ShortestResetAPulseNs(), 10000u);
  EXPECT_GE(board->fpgaErrors->ShortestResetBPulseNs(), 10000u);
}

INSTANTIATE_TEST_SUITE_P(
    Resets, FpgaMultiEccTest,
    testing::Values(EccCase{"ResetSucceeds", false, "\nThe board has been in multi-ecc error, Reset FPGA succ\n"},
                    EccCase{"ResetFails", true, "\nThe board has been in multi-ecc error, Reset FPGA failed\n"}),
    [](const testing::TestParamInfo<EccCase> &info) { return std::string(info.param.name); });

TEST_F(FpgaUpdateTest, NoMultiEccErrorNoPulses) {
  Update(WithLogic(3, bits));
  EXPECT_EQ(board->fpgaErrors->ResetAPulses(), 0u);
  EXPECT_EQ(board->fpgaErrors->ResetBPulses(), 0u);
}

// DONE never rises, so the load fails with dwRc 0x2; the failure is logged but the step still
// returns DONE.
TEST_F(FpgaUpdateTest, LoadThatFailsIsReportedButDoesNotFailTheStep) {
  board->fpga->SetDoneNeverRises(true);
  EXPECT_EQ(Update(WithLogic(3, bits)), FPGA_UPDATE_DONE);
  EXPECT_TRUE(Has(Console(), "The 400a fpga updata error.dwRc = 0x2\n\r"));
}

TEST_F(FpgaUpdateTest, MissingLoaderProtocolFails) {
  FPGA_LOADER_PROTOCOL *loader = simtest::LocateFpgaLoader(*board);
  ASSERT_NE(loader, nullptr);
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // The handle buffer is allocated by LocateHandleBuffer and must be released with FreePool.
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gFpgaLoaderProtocolGuid, nullptr, &count, &handles), EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(handles[0], &gFpgaLoaderProtocolGuid, loader), EFI_SUCCESS);
  gBS->FreePool(handles);
  // With the loader protocol uninstalled, the lookup fails with Not Found and the step returns
  // FAILED.
  EXPECT_EQ(Update(WithLogic(3, bits)), FPGA_UPDATE_FAILED);
  EXPECT_TRUE(Has(Console(), "Status=Not Found\n"));
}

struct UnusableCase {
  const char *name;
  void (*damage)(pkgtest::Package &);
  UINT32 mode;
  const char *line;
};

void NoDamage(pkgtest::Package &) {}
// Flips one bit of the word at 0x1820 with no CRC fix-up, so the header CRC check fails.
void HeaderCrc(pkgtest::Package &p) { p.SetBe32(0x1820, p.Be32(0x1820) ^ 1); }
void MemberPastTheEnd(pkgtest::Package &p) {
  // The header CRC is fixed, so only the range check sees slot 1 starting 100 bytes before the
  // end.
  p.SetBe32(pkgtest::Package::SlotOffset(1) + 4, p.Length() - 100);
  p.FixHeaderCrc();
}
// No CRC is fixed, yet the range check on the body length is what the case expects to fail.
void BodyLengthPastTheEnd(pkgtest::Package &p) { p.SetBe32(p.memberOffsets[1] + 0x154, 0x7FFFFFFF); }

class FpgaUnusablePackageTest : public FpgaUpdateTest, public testing::WithParamInterface<UnusableCase> {};

TEST_P(FpgaUnusablePackageTest, UnusablePackageIsReportedAndNothingIsLoaded) {
  const UnusableCase &c = GetParam();
  pkgtest::Package package = WithLogic(3, bits);
  c.damage(package);
  EXPECT_EQ(Update(package, c.mode), FPGA_UPDATE_PACKAGE_UNUSABLE);
  EXPECT_TRUE(Has(Console(), c.line)) << Console();
  EXPECT_EQ(Loads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, FpgaUnusablePackageTest,
    testing::Values(UnusableCase{"HeaderCrcWrong", HeaderCrc, 2,
                                 "\r\ngetFpgaFileAddr:get file description..............failed"},
                    UnusableCase{"OtherMode", NoDamage, 1, "\r\ngetFpgaFileAddr:para error!"},
                    UnusableCase{"MemberPastTheEnd", MemberPastTheEnd, 2, "lies outside the package!"},
                    UnusableCase{"BodyLengthPastTheEnd", BodyLengthPastTheEnd, 2, "lies outside the package!"}),
    [](const testing::TestParamInfo<UnusableCase> &info) { return std::string(info.param.name); });

TEST_F(FpgaUpdateTest, MissingPackageIsAParameterError) {
  // A null package is reported with the same parameter error as a wrong mode.
  EXPECT_EQ(getFpgaFileAddr(nullptr, 0x2000, FPGA_UPDATE_CHECK_AND_LOAD), FPGA_UPDATE_PACKAGE_UNUSABLE);
  EXPECT_TRUE(Has(Console(), "\r\ngetFpgaFileAddr:para error!"));
}

}  // namespace
}  // namespace applytest
