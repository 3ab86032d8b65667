// ApplyPackage through the flash and FPGA models: what is rewritten, what
// is refused, when the board resets, what the next boot sees, and the
// operating-system image at its load address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ApplyTestSupport.h"
#include "Devices/BoardIdRegister.h"
#include "Devices/BootFlash.h"
#include "Devices/Fpga/Fpga.h"
#include "Devices/FlashAccessProtocol.h"
#include "UnzipTestSupport.h"
#include "package/BiosFlashWrite.h"
#include "records/FlashRec.h"

#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Records/FlashRec.h>

namespace applytest {
namespace {

using pkgtest::kBaseBiosId;
using pkgtest::kExtBiosId;
using unziptest::Content;

// True when part occurs anywhere in text, so a console line is found whatever was printed around
// it.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// For each test it builds an operating-system image of 120000 bytes of mixed content, plus two
// pairs of BIOS images. The current pair ext and base is what Standard packs. The older pair
// oldExt and oldBase, with different version texts, serves as earlier flash contents.
class ApplyPackageTest : public ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    os = unziptest::MakeContent(Content::kMixed, 120000);
    ext = BiosImage("EXT V2.1", "V2.1.0", 0x1000);
    base = BiosImage("BASE V1.0", "V1.0.0", 0x1000);
    oldExt = BiosImage("EXT V2.0", "V2.0.0", 0x1000);
    oldBase = BiosImage("BASE V0.9", "V0.9.0", 0x1000);
  }

  // The members are in the order RPS, base BIOS, ExtBios. Tests that reach members through
  // memberOffsets rely on that order: index 1 is the base BIOS and index 2 the ExtBios.
  pkgtest::Package Standard() {
    return MakePackage({RpsMember(os), BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, ext)});
  }
  // A boot record that counts two failed attempts.
  void StoreRecordCountingTwo() {
    FlashRec record;
    // Zeroing the whole record first leaves every other field at 0, so only the startup file and
    // the two fail-back fields differ from an empty record.
    std::memset(&record, 0, sizeof(record));
    std::strcpy(record.stWorkingBootFile.szStartupFile, "cfcard:/pkg.cc");
    record.ulStartupFailVersionBackSignal = 1;
    record.ulStartupFailVersionBackCount = 2;
    ASSERT_EQ(FlashRecPut(&record), 0);
  }
  // Reads the boot record back from flash; a BIOS update that ends in a reset is expected to leave
  // this count at 0.
  uint32_t RecordedBackCount() {
    FlashRec record;
    EXPECT_EQ(FlashRecGet(&record), 0);
    return record.ulStartupFailVersionBackCount;
  }

  Bytes os, ext, base, oldExt, oldBase;
};

TEST_F(ApplyPackageTest, EqualBiosesWriteNothingAndTheImageIsExpanded) {
  StoreBioses(ext, base);
  board->bootFlash->ResetCounters();
  size_t poolBefore = board->core.PoolBytesInUse();
  Outcome o = Apply(Standard());
  ASSERT_TRUE(o.Returned(APPLY_PACKAGE_DONE)) << Console();
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore) << "the image checks' buffers are freed";
  EXPECT_EQ(board->bootFlash->Totals().programOps, 0u);
  EXPECT_EQ(board->bootFlash->Totals().erases, 0u);
  EXPECT_TRUE(board->flashAccess->WriteCalls().empty());
  EXPECT_EQ(gOsImageLength, os.size());
  EXPECT_EQ(OsImage(uint32_t(os.size())), os);
  EXPECT_TRUE(Has(Console(), "The extBios version is the same!!\n\r"));
  EXPECT_TRUE(Has(Console(), "The BaseBios version is the same!!\n\r"));
  EXPECT_TRUE(Has(Console(), "Uncompressing type 3..............................begin\n\r"));
  EXPECT_TRUE(Has(Console(), "Uncompressing.....................................done\n"));
  EXPECT_TRUE(board->core.Resets().empty());
}

// The flash ExtBios differs from the package's only in its first eight version bytes, and its sum
// over kSumLength is made equal to the package's. The update must still see the change, write the
// new body while the boot-ROM flag holds 0, then set the flag valid and reset.
TEST_F(ApplyPackageTest, ExtBiosDifferingOnlyInItsVersionTextIsRewrittenUnderTheWritingFlagThenTheBoardResets) {
  Bytes flashExt = ext;
  std::memcpy(flashExt.data(), "EXT V2.0", 8);
  // Adjusts the flash copy at 0xFFFF0 so that its reference sum equals the package image's again,
  // leaving a difference that the sum alone cannot show.
  ForceBiosSum(&flashExt, 0xFFFF0, ReferenceBiosSum(ext.data(), kSumLength));
  // Checks that the setup really gives equal sums but unequal bytes; otherwise the test would not
  // reach the version-text comparison.
  ASSERT_EQ(ReferenceBiosSum(flashExt.data(), kSumLength), ReferenceBiosSum(ext.data(), kSumLength));
  ASSERT_NE(flashExt, ext);
  StoreBioses(flashExt, base);
  StoreRecordCountingTwo();
  // These RAM words and the boot attempt get non-zero values so the test can see that a completed
  // BIOS update sets them to 0 before the reset.
  SetRam(0x2FF00034, 0x5A5A5A5A);
  SetRam(0x2FF00038, 7);
  SetRam(kBootAttempt, 4);

  UseFlakyFlash();
  std::vector<uint32_t> flagDuringBody;
  // The filter runs before each flash write. At the start of the ExtBios body it records the flag
  // word, which shows that the flag was already 0 before the body was written.
  flaky->writeFilter = [&](uint32_t offset, std::vector<uint8_t> &) {
    if (offset == kExtBiosOffset) flagDuringBody.push_back(FlashWord(kBootRomFlagOffset));
    return EFI_SUCCESS;
  };
  ClearConsole();
  Outcome o = Apply(Standard());

  ASSERT_TRUE(o.Reset()) << Console();
  ASSERT_FALSE(board->core.Resets().empty());
  EXPECT_EQ(board->core.Resets().back().type, EfiResetPlatformSpecific);
  EXPECT_EQ(FlashBytes(kExtBiosOffset, kImageSize), ext);
  EXPECT_EQ(flagDuringBody, std::vector<uint32_t>{0u});
  // After the body is written, the flag is written a second time, now with kFlagValid.
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), kFlagValid);
  EXPECT_EQ(Ram(0x2FF00034), 0u);
  EXPECT_EQ(Ram(0x2FF00038), 0u);
  EXPECT_EQ(Ram(kBootAttempt), 0u);
  // The fail-back count of 2 stored earlier has been reset.
  EXPECT_EQ(RecordedBackCount(), 0u);
  EXPECT_TRUE(Has(Console(), "The extbios version cmp change!!\n\r"));
  EXPECT_TRUE(Has(Console(), "\nUpdate type2 extbios..............................begin\n"));
  EXPECT_TRUE(Has(Console(), "\nUpdate extbios....................................done\n\r"));
  EXPECT_TRUE(Has(Console(), "\nUpdate Bios.......................................done\nSystem will reboot...\n\r"));
  EXPECT_FALSE(Has(Console(), "Loading Basebios")) << "the base BIOS was equal";

  // The next boot runs the new BIOS: the package now compares equal.
  NextBoot();
  board->bootFlash->ResetCounters();
  Outcome next = Apply(Standard());
  EXPECT_TRUE(next.Returned(APPLY_PACKAGE_DONE)) << Console();
  EXPECT_EQ(board->bootFlash->Totals().programOps, 0u);
}

// A package that carries several ExtBios members, each listed in either the extension table or the
// main table. used is the index in images of the one expected in flash.
struct ListingCase {
  const char *name;
  std::vector<bool> inExtension;  // one ExtBios listing each, in package order
  size_t used;                    // the listing that must reach the flash
};

class ApplyPackageListingTest : public ApplyPackageTest, public testing::WithParamInterface<ListingCase> {};

// The search takes the second ExtBios it meets and searches the extension table first. For
// MainThenExtension ({false, true}), the extension table gives image 1 first and the main table
// then gives image 0 as the second find, so image 0 is written.
TEST_P(ApplyPackageListingTest, TheSecondListingFoundIsWrittenAndAThirdIsNeverLookedAt) {
  const ListingCase &c = GetParam();
  std::vector<Member> members = {RpsMember(os), BiosMember(kBaseBiosId, base)};
  std::vector<Bytes> images;
  for (size_t i = 0; i < c.inExtension.size(); ++i) {
    // Each listing has its own version text so the flash contents show which one was written.
    images.push_back(BiosImage("EXT listing " + std::to_string(i), "L" + std::to_string(i), 0x200));
    Member m = BiosMember(kExtBiosId, images.back());
    m.inExtension = c.inExtension[i];
    members.push_back(m);
  }
  // The old ExtBios in flash differs from every listing, so one of them is always written.
  StoreBioses(oldExt, base);
  Outcome o = Apply(MakePackage(members));
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_EQ(FlashBytes(kExtBiosOffset, kImageSize), images[c.used]);
}

// The extension table is searched before the main table.
INSTANTIATE_TEST_SUITE_P(Listings, ApplyPackageListingTest,
                         testing::Values(ListingCase{"ExtensionThenMain", {true, false}, 1},
                                         ListingCase{"MainThenExtension", {false, true}, 0},
                                         ListingCase{"TwoInTheMainTable", {false, false}, 1},
                                         ListingCase{"TwoExtensionsBeforeMain", {true, true, false}, 1},
                                         ListingCase{"ThreeInTheMainTable", {false, false, false}, 1}),
                         [](const testing::TestParamInfo<ListingCase> &info) { return std::string(info.param.name); });

// Release V9.60.69 is refused: the ExtBios item gets no program operation, the flag is left alone
// and no startup error is recorded. The base BIOS step still runs and writes the newer base image,
// so the board resets.
TEST_F(ApplyPackageTest, RefusedExtBiosReleaseIsNeverWrittenAndTheBaseBiosStepStillRuns) {
  Bytes refused = BiosImage("EXT V9", "V9.60.69", 0x100);
  StoreBioses(oldExt, oldBase);
  board->bootFlash->ResetCounters();
  Outcome o = Apply(MakePackage({RpsMember(os), BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, refused)}));
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_EQ(FlashBytes(kExtBiosOffset, kImageSize), oldExt);
  // Counts only operations inside the ExtBios item, so the base BIOS writes elsewhere cannot hide
  // an ExtBios write.
  EXPECT_EQ(board->bootFlash->ActivityIn(kExtBiosOffset, kExtBiosOffset + kItemMax).programOps, 0u);
  EXPECT_EQ(FlashBytes(kBaseBiosOffset, kImageSize), base);
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), kFlagValid) << "the flag is not touched";
  EXPECT_TRUE(Has(Console(), "The extbios in the package is unsuitable. ExtBios version is: 9.60.69! \r\n"));
  EXPECT_FALSE(Has(Console(), "Couldn't find extbios file"));
  EXPECT_TRUE(Has(Console(), "Update BaseBios...................................done\n\r"));
  EXPECT_EQ(RecordedError(), 0) << "a refused release is no error";
}

// When the refused ExtBios is the only difference, nothing is written, and the apply returns and
// expands the image.
TEST_F(ApplyPackageTest, RefusedExtBiosReleaseWithAnEqualBaseBiosStartsTheImage) {
  StoreBioses(oldExt, base);
  Outcome o = Apply(MakePackage(
      {RpsMember(os), BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, BiosImage("EXT V9", "V9.60.69"))}));
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_DONE)) << Console();
  EXPECT_EQ(OsImage(uint32_t(os.size())), os);
}

// Each case resizes one BIOS body, padding it with 0x5A when it grows, and may change its program
// header. It then expects the failure for that BIOS: error 8 and kExtFailed for the ExtBios, error
// 9 and kBaseFailed for the base BIOS.
struct RefusedMemberCase {
  const char *name;
  uint32_t id;
  // Changes the package member (at its program header offset) after the build.
  void (*damage)(pkgtest::Package &package, uint32_t member);
  uint32_t bodyLength;
  uint8_t error;
  const char *failedLine;
};

void NoDamage(pkgtest::Package &, uint32_t) {}
// Flips bit 8 of the big-endian word 0x158 bytes past the member's program header offset; the RPS
// cases change the same word.
void WrongBodyCrc(pkgtest::Package &p, uint32_t at) { p.SetBe32(at + 0x158, p.Be32(at + 0x158) ^ 0x0100); }
// Lowers the big-endian word 0x154 bytes past the header offset by 4, so it no longer agrees with
// the body that was built.
void ShortHeaderLength(pkgtest::Package &p, uint32_t at) { p.SetBe32(at + 0x154, p.Be32(at + 0x154) - 4); }

const char kExtFailed[] = "\nUpdate extbios....................................failed";
const char kBaseFailed[] = "\nUpdate BaseBios...................................failed\n\r";

class ApplyPackageRefusedMemberTest : public ApplyPackageTest,
                                      public testing::WithParamInterface<RefusedMemberCase> {};

// Nothing reaches the flash: the image must be whole, fit its item and be
// intact. The BaseBios case is the one that would overwrite the test area,
// the parameter area and the ExtBios behind it.
TEST_P(ApplyPackageRefusedMemberTest, BiosMemberThatIsNotAWholeIntactImageIsRefusedBeforeAnyWrite) {
  const RefusedMemberCase &c = GetParam();
  // The body under test starts from the current image, so only its length or the header change
  // makes it unusable.
  Bytes body = c.id == kExtBiosId ? ext : base;
  body.resize(c.bodyLength, 0x5A);
  std::vector<Member> members = {RpsMember(os), BiosMember(kBaseBiosId, c.id == kBaseBiosId ? body : base),
                                 BiosMember(kExtBiosId, c.id == kExtBiosId ? body : ext)};
  pkgtest::Package package = MakePackage(members);
  c.damage(package, package.memberOffsets[c.id == kExtBiosId ? 2 : 1]);
  // The other BIOS is equal, this one differs from the flash.
  StoreBioses(c.id == kExtBiosId ? oldExt : ext, c.id == kBaseBiosId ? oldBase : base);
  // A copy of the first 0x800000 bytes of flash lets the test show that no byte anywhere changed,
  // not just that no operations were counted.
  Bytes flashBefore = FlashBytes(0, 0x800000);
  board->bootFlash->ResetCounters();

  Outcome o = Apply(package);
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_FAILED)) << Console();
  EXPECT_EQ(RecordedError(), c.error);
  EXPECT_TRUE(Has(Console(), c.failedLine)) << Console();
  EXPECT_EQ(board->bootFlash->Totals().programOps, 0u);
  EXPECT_EQ(board->bootFlash->Totals().erases, 0u);
  EXPECT_TRUE(FlashBytes(0, 0x800000) == flashBefore);
  EXPECT_TRUE(board->core.Resets().empty());
  // A refused BIOS stops the apply before any image is expanded.
  EXPECT_EQ(gOsImageLength, 0u);
}

// The cases that change a header field keep an ordinary length (0x100000 for the ExtBios, 0x180000
// for the base BIOS), so only that field makes them fail. 0xFFFFF is one byte short of that
// ExtBios length.
INSTANTIATE_TEST_SUITE_P(
    Members, ApplyPackageRefusedMemberTest,
    testing::Values(RefusedMemberCase{"ExtBiosLongerThanTheItem", kExtBiosId, NoDamage, 0x200001, 8, kExtFailed},
                    RefusedMemberCase{"ExtBiosShorterThanAnImage", kExtBiosId, NoDamage, 0xFFFFF, 8, kExtFailed},
                    RefusedMemberCase{"ExtBiosBodyCrcWrong", kExtBiosId, WrongBodyCrc, 0x100000, 8, kExtFailed},
                    RefusedMemberCase{"ExtBiosHeaderLengthDisagrees", kExtBiosId, ShortHeaderLength, 0x100000, 8,
                                      kExtFailed},
                    RefusedMemberCase{"BaseBiosLongerThanTheItem", kBaseBiosId, NoDamage, 0x400000, 9, kBaseFailed},
                    RefusedMemberCase{"BaseBiosShorterThanAnImage", kBaseBiosId, NoDamage, 0x800, 9, kBaseFailed},
                    RefusedMemberCase{"BaseBiosBodyCrcWrong", kBaseBiosId, WrongBodyCrc, 0x180000, 9, kBaseFailed}),
    [](const testing::TestParamInfo<RefusedMemberCase> &info) { return std::string(info.param.name); });

// An ExtBios padded with 0x33 to exactly kItemMax is accepted and written whole, so a body the
// size of the item is within the limit.
TEST_F(ApplyPackageTest, ExtBiosFillingTheWholeItemIsWritten) {
  Bytes full = ext;
  full.resize(kItemMax, 0x33);
  StoreBioses(oldExt, base);
  Outcome o = Apply(MakePackage({RpsMember(os), BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, full)}));
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_EQ(FlashBytes(kExtBiosOffset, kItemMax), full);
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), kFlagValid);
}

// Every write below kItemMax fails, and with the ExtBios equal only the base BIOS step writes. The
// apply fails without a reset, and a write failure records no startup error, unlike a refused
// package.
TEST_F(ApplyPackageTest, BaseBiosWriteFailureEndsWithMinusOneAndNoReset) {
  StoreBioses(ext, oldBase);
  UseFlakyFlash();
  flaky->writeFilter = [](uint32_t offset, std::vector<uint8_t> &) {
    return offset < kItemMax ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  Outcome o = Apply(Standard());
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_FAILED)) << Console();
  EXPECT_TRUE(board->core.Resets().empty());
  EXPECT_TRUE(Has(Console(), "Flash Write Error,Status=Device Error\n"));
  EXPECT_TRUE(Has(Console(), "The update Err!Please update again~~"));
  EXPECT_TRUE(Has(Console(), kBaseFailed));
  EXPECT_FALSE(Has(Console(), "System will reboot"));
  EXPECT_EQ(RecordedError(), 0) << "a failed write is no bad package";
}

// Only the write at the start of the ExtBios item fails. The flag keeps the 0 it was given before
// the body, so the boot ROM never sees it valid, and error 8 is recorded.
TEST_F(ApplyPackageTest, ExtBiosWriteFailureRecordsError8AndLeavesTheFlagAtItsWritingValue) {
  StoreBioses(oldExt, base);
  UseFlakyFlash();
  flaky->writeFilter = [](uint32_t offset, std::vector<uint8_t> &) {
    return offset == kExtBiosOffset ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  Outcome o = Apply(Standard());
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_FAILED)) << Console();
  EXPECT_EQ(RecordedError(), 8);
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), 0u);
  EXPECT_TRUE(Has(Console(), "Status=Device Error\n"));
  EXPECT_TRUE(Has(Console(), kExtFailed));
  EXPECT_TRUE(board->core.Resets().empty());
}

// When setting the flag to its writing value fails, the step stops before the ExtBios item: not
// one program operation is counted.
TEST_F(ApplyPackageTest, ExtBiosIsNotWrittenWhenItsWritingFlagCannotBeSet) {
  StoreBioses(oldExt, base);
  UseFlakyFlash();
  flaky->writeFilter = [](uint32_t offset, std::vector<uint8_t> &) {
    return offset == kBootRomFlagOffset ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  board->bootFlash->ResetCounters();
  Outcome o = Apply(Standard());
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_FAILED)) << Console();
  EXPECT_TRUE(Has(Console(), "[BTRM_ValidFlagSet]:write flash failed!\n\r"));
  EXPECT_EQ(FlashBytes(kExtBiosOffset, kImageSize), oldExt);
  EXPECT_EQ(board->bootFlash->Totals().programOps, 0u);
}

// Every program operation LoadExtBios issues, in turn, is where the power
// fails. The boot ROM must never see a valid flag over an incomplete
// image, and the next boot must write the image again.
TEST_F(ApplyPackageTest, PowerCutAtAnyProgramOperationOfLoadExtBiosLeavesTheFlagUnsetAndTheNextBootRewrites) {
  pkgtest::Package package = Standard();
  StoreBioses(oldExt, base);
  board->bootFlash->ResetCounters();
  // A full run from the old image counts how many program operations writing the ExtBios takes;
  // the loop then cuts power at each of them in turn.
  ASSERT_EQ(LoadExtBios(ext.data(), kImageSize), 0);
  uint64_t operations = board->bootFlash->Totals().programOps;
  ASSERT_GT(operations, 10u) << "the image takes many program operations";

  for (unsigned cut = 1; cut <= operations; ++cut) {
    SCOPED_TRACE("power cut in program operation " + std::to_string(cut) + " of " + std::to_string(operations));
    // Each pass starts again from the old flash contents, so a given cut number always falls at
    // the same point of the write.
    StoreBioses(oldExt, base);
    board->bootFlash->CutPowerDuringProgram(cut);
    // RunGuarded ends the run at the simulated power loss and reports it as a RunEnd, so the loop
    // can continue.
    sim::RunEnd end = sim::RunGuarded([&] { LoadExtBios(ext.data(), kImageSize); });
    ASSERT_EQ(end.outcome, sim::RunOutcome::PowerCut);
    board->core.RecoverAfterRunEnd();
    uint32_t flag = FlashWord(kBootRomFlagOffset);
    EXPECT_NE(flag, kFlagValid);
    // Between the flag's two writes it holds exactly its writing value.
    if (cut > 1 && cut < operations) {
      EXPECT_EQ(flag, 0u);
    }

    // The next boot must find the unfinished image and write it again, ending in a reset with the
    // flag valid. The second NextBoot leaves the board ready for the following cut.
    NextBoot();
    Outcome o = Apply(package);
    ASSERT_TRUE(o.Reset()) << "the next boot rewrites";
    EXPECT_EQ(FlashBytes(kExtBiosOffset, kImageSize), ext);
    EXPECT_EQ(FlashWord(kBootRomFlagOffset), kFlagValid);
    NextBoot();
  }
}

// offset is the flash offset whose reads fail; line is the check error expected for that item.
struct UnreadableCase {
  const char *name;
  uint32_t offset;
  const char *line;
};

class ApplyPackageUnreadableFlashTest : public ApplyPackageTest, public testing::WithParamInterface<UnreadableCase> {};

// A read error while comparing a BIOS with flash counts as a difference, so that BIOS is written
// again and the board resets, even though flash already held it.
TEST_P(ApplyPackageUnreadableFlashTest, BiosThatCannotBeReadFromFlashIsWrittenAgain) {
  StoreBioses(ext, base);
  UseFlakyFlash();
  uint32_t unreadable = GetParam().offset;
  flaky->readStatus = [unreadable](uint32_t offset) { return offset == unreadable ? EFI_DEVICE_ERROR : EFI_SUCCESS; };
  Outcome o = Apply(Standard());
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_TRUE(Has(Console(), "Status=Device Error\n"));
  EXPECT_TRUE(Has(Console(), GetParam().line)) << Console();
}

INSTANTIATE_TEST_SUITE_P(Items, ApplyPackageUnreadableFlashTest,
                         testing::Values(UnreadableCase{"ExtBios", kExtBiosOffset, "The Flash extbios check err!!\n\r"},
                                         UnreadableCase{"BaseBios", kBaseBiosOffset,
                                                        "The Flash BaseBios check err!!\n\r"}),
                         [](const testing::TestParamInfo<UnreadableCase> &info) {
                           return std::string(info.param.name);
                         });

// An erased flag marks an ExtBios write that never finished, so an equal ExtBios is still written
// again. The boot after that finds the flag valid and returns.
TEST_F(ApplyPackageTest, EqualExtBiosWithoutAValidBootRomFlagIsWrittenAgain) {
  StoreBioses(ext, base);
  board->bootFlash->Write32(kBootRomFlagOffset, 0xFFFFFFFFu);  // erased: a cut during the flag's last write
  Outcome o = Apply(Standard());
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_TRUE(Has(Console(), "The extbios write was not completed (boot-ROM flag ffffffff)!!\n\r"));
  EXPECT_EQ(FlashWord(kBootRomFlagOffset), kFlagValid);
  NextBoot();
  EXPECT_TRUE(Apply(Standard()).Returned(APPLY_PACKAGE_DONE)) << Console();
}

// Register 11 under mask 0x3C shows 0x38 while the board runs from its
// backup; the FPGA runs the package's logic (this package has none).
class BackupUpgradeTest : public ApplyPackageTest {
 protected:
  // Register 11 reads 0x38 by default, so the board is on its backup. The FPGA is configured and
  // both BIOSes are equal, so only the backup handling can cause a reset.
  void SetUp() override {
    ApplyPackageTest::SetUp();
    board->fpga->SetLogicDefault(11, 0x38);
    ConfigureFpga(1);
    StoreBioses(ext, base);
  }
  // The marker and the boot counter are RAM words that the apply keeps from one boot to the next.
  uint32_t Marker() { return Ram(0x2FF00890); }
  uint32_t Boots() { return Ram(0x2FF008A0); }
};

// From the backup with no marker, the apply sets the marker to 0xDEADBEEF, counts boot 1, closes
// the package file it was given and resets once. Boots 2 to 5 keep the marker and return, and boot
// 6 clears it.
TEST_F(BackupUpgradeTest, ResetsOnceClosingThePackageFileAndNotAtTheNextBoot) {
  kvfs->files["cfcard:/pkg.cc"] = "package";
  INT32 kind = -1;
  INT32 fd = FileOpen(&kind, "cfcard:/pkg.cc", FS_O_RDWR, 0);
  ASSERT_GE(fd, 0);
  Outcome o = Apply(Standard(), kind, fd);
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_EQ(board->core.Resets().back().type, EfiResetPlatformSpecific);
  EXPECT_TRUE(Has(Console(), "\n upgrade bkp !\n"));
  EXPECT_EQ(Marker(), 0xDEADBEEFu);
  EXPECT_EQ(Boots(), 1u);
  EXPECT_EQ(kvfs->OpenHandles(), 0u) << "the package file is closed before the reset";

  // The marker says the reset has been done: every later boot goes on.
  for (uint32_t boot = 2; boot <= 6; ++boot) {
    SCOPED_TRACE("boot " + std::to_string(boot));
    NextBoot();
    ClearConsole();
    Outcome next = Apply(Standard());
    ASSERT_TRUE(next.Returned(APPLY_PACKAGE_DONE)) << Console();
    EXPECT_FALSE(Has(Console(), "upgrade bkp"));
    EXPECT_EQ(Boots(), boot);
    EXPECT_EQ(Marker(), boot > 5 ? 0u : 0xDEADBEEFu) << "cleared after more than five boots";
  }
}

// marker and register11 seed the board; fpgaStepFails adds a logic member that cannot be expanded;
// resets is the expected outcome.
struct BackupCase {
  const char *name;
  uint32_t marker;
  uint8_t register11;
  bool fpgaStepFails;
  bool resets;
};

class BackupUpgradeDecisionTest : public BackupUpgradeTest, public testing::WithParamInterface<BackupCase> {};

// In these cases a reset happens only when register 11 under mask 0x3C reads 0x38 (0xFB & 0x3C =
// 0x38), the marker is neither 0x900DBEEF nor 0xDEADBEEF, and the FPGA step works. Every other
// case returns and keeps the marker.
TEST_P(BackupUpgradeDecisionTest, ResetsOnlyFromTheBackupWhileNoUpgradeHasEnded) {
  const BackupCase &c = GetParam();
  board->fpga->SetRegister(11, c.register11);
  SetRam(0x2FF00890, c.marker);
  // Starting the counter at 2 shows both outcomes: a reset restarts it at 1, and a return counts
  // up to 3.
  SetRam(0x2FF008A0, 2);
  std::vector<Member> members = {RpsMember(os), BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, ext)};
  if (c.fpgaStepFails) {
    Member logic = LogicMember(kLogicFileId1452, 2, Bitstream(64, 1));  // a new version
    // Overwriting the body with 0x77 keeps its length but makes it impossible to expand, so the
    // FPGA step fails.
    logic.body.assign(logic.body.size(), 0x77);  // does not expand
    members.push_back(logic);
  }
  Outcome o = Apply(MakePackage(members));
  EXPECT_EQ(o.Reset(), c.resets) << Console();
  if (c.resets) {
    EXPECT_EQ(Marker(), 0xDEADBEEFu);
    EXPECT_EQ(Boots(), 1u);
  } else {
    EXPECT_TRUE(o.Returned(APPLY_PACKAGE_DONE)) << Console();
    EXPECT_EQ(Marker(), c.marker);
    EXPECT_EQ(Boots(), 3u) << "every boot is counted";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, BackupUpgradeDecisionTest,
    testing::Values(BackupCase{"FromTheBackupWithNoMarker", 0, 0x38, false, true},
                    BackupCase{"OtherBitsOfRegister11AreIgnored", 0x12345678, 0xFB, false, true},
                    BackupCase{"UpgradeSucceeded", 0x900DBEEF, 0x38, false, false},
                    BackupCase{"UpgradeFailedOrBackupUpgradeUnderWay", 0xDEADBEEF, 0x38, false, false},
                    BackupCase{"NotFromTheBackup", 0, 0x3C, false, false},
                    BackupCase{"FpgaStepFailed", 0, 0x38, true, false}),
    [](const testing::TestParamInfo<BackupCase> &info) { return std::string(info.param.name); });

// make builds the package from the standard members; result, error and line are the expected
// return value, startup error and console text.
struct RpsCase {
  const char *name;
  // Makes the package from the standard members; the RPS is the first.
  pkgtest::Package (*make)(std::vector<Member> members);
  INT32 result;
  uint8_t error;
  const char *line;
};

pkgtest::Package RpsCrcWrong(std::vector<Member> members) {
  pkgtest::Package p = MakePackage(members);
  // Flips bit 0 of the RPS member's word at header offset + 0x158.
  p.SetBe32(p.memberOffsets[0] + 0x158, p.Be32(p.memberOffsets[0] + 0x158) ^ 1);
  return p;
}
pkgtest::Package NoRps(std::vector<Member> members) {
  members.erase(members.begin());
  return MakePackage(members);
}
pkgtest::Package RpsNotExpandable(std::vector<Member> members) {
  // The body is 5000 bytes of 0x42 that no decompressor accepts. The failure therefore comes at
  // expansion, error 11, instead of at the check, error 10.
  members[0].body = Bytes(5000, 0x42);  // CRC right, no method reads it
  return MakePackage(members);
}

class ApplyPackageRpsTest : public ApplyPackageTest, public testing::WithParamInterface<RpsCase> {};

// Each image failure returns its own result, records its startup error and leaves gOsImageLength
// at 0.
TEST_P(ApplyPackageRpsTest, ImageFailuresEndWithTheirResultAndStartupError) {
  const RpsCase &c = GetParam();
  StoreBioses(ext, base);
  Outcome o = Apply(c.make({RpsMember(os), BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, ext)}));
  EXPECT_TRUE(o.Returned(c.result)) << o.result << Console();
  EXPECT_EQ(RecordedError(), c.error);
  EXPECT_TRUE(Has(Console(), c.line)) << Console();
  EXPECT_EQ(gOsImageLength, 0u);
}

// A changed CRC and a missing RPS both record error 10 but return different results, and the
// printed getRPSFileAddr return differs: 0 for the first, 1 for the second.
INSTANTIATE_TEST_SUITE_P(
    Failures, ApplyPackageRpsTest,
    testing::Values(RpsCase{"RpsCrcWrong", RpsCrcWrong, APPLY_PACKAGE_RPS_BAD, 10,
                            "Uncompressing getRPSFileAddr ret 0 \r\n"},
                    RpsCase{"NoRps", NoRps, APPLY_PACKAGE_NO_RPS, 10, "Uncompressing getRPSFileAddr ret 1 \r\n"},
                    RpsCase{"RpsDoesNotExpand", RpsNotExpandable, APPLY_PACKAGE_FAILED, 11,
                            "\r\nUncompress Rps data error"}),
    [](const testing::TestParamInfo<RpsCase> &info) { return std::string(info.param.name); });

struct CompressionCase {
  const char *name;
  Bytes (*compress)(const Bytes &);
};

// These wrappers give each test-support compressor the plain function type that CompressionCase
// stores.
Bytes Zlib(const Bytes &data) { return unziptest::ZlibBody(data); }
Bytes Lzw(const Bytes &data) { return unziptest::CcpackLzwBody(data); }
Bytes Lzma(const Bytes &data) { return unziptest::CcpackLzmaBody(data); }

class ApplyPackageCompressionTest : public ApplyPackageTest, public testing::WithParamInterface<CompressionCase> {};

// The RPS body is replaced by each compressor's output; every method must expand back to the same
// length and bytes.
TEST_P(ApplyPackageCompressionTest, TheImageIsExpandedWhicheverWayItIsCompressed) {
  StoreBioses(ext, base);
  Member rps = RpsMember(os);
  rps.body = GetParam().compress(os);
  Outcome o = Apply(MakePackage({rps, BiosMember(kBaseBiosId, base), BiosMember(kExtBiosId, ext)}));
  ASSERT_TRUE(o.Returned(APPLY_PACKAGE_DONE)) << Console();
  EXPECT_EQ(gOsImageLength, os.size());
  EXPECT_EQ(OsImage(uint32_t(os.size())), os);
}

INSTANTIATE_TEST_SUITE_P(Methods, ApplyPackageCompressionTest,
                         testing::Values(CompressionCase{"Zlib", Zlib}, CompressionCase{"Lzw", Lzw},
                                         CompressionCase{"Lzma", Lzma}),
                         [](const testing::TestParamInfo<CompressionCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(ApplyPackageTest, BadMainHeaderEndsTheExtBiosStepWithError8) {
  pkgtest::Package package = Standard();
  package.SetBe32(0x1820, package.Be32(0x1820) ^ 1);
  Outcome o = Apply(package);
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_FAILED));
  EXPECT_EQ(RecordedError(), 8);
  EXPECT_TRUE(Has(Console(), "\r\ngetBootFileAddr:get file description failed!"));
  EXPECT_TRUE(Has(Console(), "The package file is wrong!\n"));
}

TEST_F(ApplyPackageTest, BiosMemberLyingOutsideThePackageMakesItUnusable) {
  pkgtest::Package package = Standard();
  // Moving the base BIOS start to 0x1000 before the package end and recomputing the header CRC
  // leaves the member range as the only fault. The base BIOS step then records error 9 and leaves
  // flash as it was.
  uint32_t slot = pkgtest::Package::SlotOffset(1);  // the base BIOS
  package.SetBe32(slot + 4, package.Length() - 0x1000);  // its 1 MiB runs past the end
  package.FixHeaderCrc();
  StoreBioses(ext, oldBase);
  Outcome o = Apply(package);
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_FAILED)) << Console();
  EXPECT_EQ(RecordedError(), 9);
  EXPECT_TRUE(Has(Console(), "lies outside the package!"));
  EXPECT_EQ(FlashBytes(kBaseBiosOffset, kImageSize), oldBase);
}

// Missing BIOS members are reported but are no failure: the image is still expanded and the apply
// returns APPLY_PACKAGE_DONE.
TEST_F(ApplyPackageTest, PackageWithoutBiosesStartsTheImage) {
  Outcome o = Apply(MakePackage({RpsMember(os)}));
  EXPECT_TRUE(o.Returned(APPLY_PACKAGE_DONE)) << Console();
  EXPECT_TRUE(Has(Console(), "\nCouldn't find extbios file!\n"));
  EXPECT_TRUE(Has(Console(), "\nCouldn't find BaseBios file!\n"));
  EXPECT_TRUE(Has(Console(), "ulJudgeRet= 0\n"));
}

// A package in the flash window whose bodies the image check cannot read:
// its BIOS is a type 1 image, written without comparing, and announced to
// the boot ROM of those boards.
TEST_F(ApplyPackageTest, PackageInTheFlashWindowThatCannotBeReadIsWrittenAsType1) {
  // The package sits at flash offset 0xA00000 and is passed as 0x40000000 + 0xA00000; every read
  // at or past that offset fails.
  const uint32_t packageOffset = 0xA00000;
  pkgtest::Package package = MakePackage({RpsMember(os), BiosMember(kExtBiosId, ext)});
  StoreFlash(packageOffset, package.bytes);
  StoreBioses(ext, base);
  UseFlakyFlash();
  flaky->readStatus = [](uint32_t offset) { return offset >= packageOffset ? EFI_DEVICE_ERROR : EFI_SUCCESS; };
  Outcome o;
  o.end = sim::RunGuarded([&] {
    o.result = ApplyPackage(0x40000000u + packageOffset, kLoadAddress, package.Length(), 0, -1);
  });
  ASSERT_TRUE(o.Reset()) << Console();
  EXPECT_TRUE(Has(Console(), "\nUpdate type1 extbios..............................begin\n"));
  EXPECT_TRUE(Has(Console(), "\r\n set 0x40201000= 0x5a5a5a5a for trebo"));
  // After a type 1 ExtBios write, 0x5A5A5A5A is stored at flash offset 0x201000, printed as
  // address 0x40201000.
  EXPECT_EQ(FlashWord(0x201000), 0x5A5A5A5Au);
  // The versions were recorded for the operating system right away.
  const char *table = reinterpret_cast<const char *>(board->memory.Map(kSoftInfoTable, 428));
  // Bytes 68 to 73 of the 428-byte table hold the ExtBios release text V2.1.0, written before the
  // reset.
  EXPECT_EQ(std::string(table + 68, 6), "V2.1.0");
}

struct RebootSourceCase {
  uint16_t boardId;
  bool printed;
};

class RebootSourceTest : public ApplyPackageTest, public testing::WithParamInterface<RebootSourceCase> {};

// Boards 1452, 1460 and 1466 print FPGA register 0x66 in hex (0x21 shows as 21); board 1477 prints
// nothing. The FPGA is forced configured first.
TEST_P(RebootSourceTest, Board1452AndItsVariantsShowTheRebootSource) {
  board->boardId->SetValue(GetParam().boardId);
  board->fpga->SetLogicDefault(0x66, 0x21);
  board->fpga->ForceConfigured();
  Apply(MakePackage({RpsMember(os)}));
  EXPECT_EQ(Has(Console(), "Reboot Source Reg 0x66 =21 \n\r"), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Boards, RebootSourceTest,
                         testing::Values(RebootSourceCase{1452, true}, RebootSourceCase{1460, true},
                                         RebootSourceCase{1466, true}, RebootSourceCase{1477, false}));

}  // namespace
}  // namespace applytest
