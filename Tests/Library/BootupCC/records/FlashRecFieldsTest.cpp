// The single-field updates of the boot record.
#include <gtest/gtest.h>

#include "boot/SearchArray.h"
#include "records/FlashRec.h"
#include "records/FlashRecFields.h"
#include "RecordTestSupport.h"

namespace rectest {
namespace {

// These helpers put one record into both flash copies. ExpectBoth recomputes the CRC of its
// expectation first, so tests can edit fields freely before comparing.
class FlashRecFieldsTest : public RecordTest {
 protected:
  void StoreBoth(const FlashRec &record) {
    Store(FLASHDESC_ADDR, record);
    Store(FLASHDESC_BACK_ADDR, record);
  }
  void StoreBothInvalid() {
    FlashRec damaged = MakeRecord("cfcard:/a.cc", 1);
    // Flipping CRC bits makes both copies invalid, which the clearing updates treat as first
    // configuration.
    damaged.crc ^= 0x5555;
    StoreBoth(damaged);
  }
  // Both copies hold `expected` (with its CRC) now.
  void ExpectBoth(FlashRec expected) {
    expected.crc = ReferenceRecordCrc(expected);
    EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), expected));
    EXPECT_TRUE(SameBytes(Stored(FLASHDESC_BACK_ADDR), expected));
  }
};

// The count goes from 2 to 3 in both copies and is written to the boot log. On invalid copies
// nothing is written, and the count reads 0.
TEST_F(FlashRecFieldsTest, IncBackCountCountsAndLogsOnlyOnAValidRecord) {
  StoreBoth(MakeRecord("cfcard:/a.cc", 2));
  FlashRecIncBackCount();
  ExpectBoth(MakeRecord("cfcard:/a.cc", 3));
  EXPECT_NE(BootLog().find(":The backcout is 3 !\n"), std::string::npos);
  EXPECT_EQ(FlashRecGetBackCount(), 3u);

  FreshBoard();
  StoreBothInvalid();
  FlashRecIncBackCount();
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_EQ(FlashRecGetBackCount(), 0u);
}

// Pairs a clearing update with the change it makes to a valid record.
struct ClearCase {
  const char *name;
  void (*update)();
  void (*expect)(FlashRec &);  // the change on a valid record
};

// ClearVersionBack zeroes the same field as FlashRecClearBackSignal; its effect on the search
// array is tested separately.
const ClearCase kClearCases[] = {
    {"FlashRecResetBackCount", FlashRecResetBackCount, [](FlashRec &r) { r.ulStartupFailVersionBackCount = 0; }},
    {"FlashRecClearBackSignal", FlashRecClearBackSignal, [](FlashRec &r) { r.ulStartupFailVersionBackSignal = 0; }},
    {"ClearVersionBack", ClearVersionBack, [](FlashRec &r) { r.ulStartupFailVersionBackSignal = 0; }},
};

TEST_F(FlashRecFieldsTest, ClearingUpdatesStoreTheChangedRecord) {
  for (const ClearCase &c : kClearCases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    FlashRec record = MakeRecord("cfcard:/a.cc", 2);
    StoreBoth(record);
    c.update();
    c.expect(record);
    ExpectBoth(record);
  }
}

// With both copies invalid, every clearing update writes the first-configuration default to both
// copies, not a cleared version of the damaged record.
TEST_F(FlashRecFieldsTest, ClearingUpdatesStoreTheDefaultOnFirstConfiguration) {
  for (const ClearCase &c : kClearCases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    StoreBothInvalid();
    c.update();
    ExpectBoth(FirstConfigDefault());
  }
}

// An unreadable flash is no first configuration: the copies stay as they
// are, however they look.
TEST_F(FlashRecFieldsTest, ClearingUpdatesStoreNothingWhenTheFlashCannotBeRead) {
  // Reading the main copy fails with a device error. Even with a backup that reads as invalid, no
  // write call reaches the flash, and the main copy stays as stored.
  for (const ClearCase &c : kClearCases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    FlashRec record = MakeRecord("cfcard:/a.cc", 2);
    StoreBoth(record);
    UseFlakyFlash();
    flaky->readStatus = [](uint32_t offset) {
      return offset == FLASHDESC_ADDR ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    };
    Store(FLASHDESC_BACK_ADDR, FirstConfigDefault());  // backup read as invalid
    c.update();
    EXPECT_EQ(board->flashAccess->WriteCalls().size(), 0u);
    EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), record));
  }
}

// Two failed package paths are added; ClearVersionBack must then leave each 64-byte slot zeroed.
TEST_F(FlashRecFieldsTest, ClearVersionBackEmptiesTheSearchArray) {
  StoreBoth(MakeRecord("cfcard:/a.cc", 2));
  ASSERT_EQ(SearchArrayAdd("cfcard:/failed.cc"), 0);
  ASSERT_EQ(SearchArrayAdd("ofs1:/failed.cc"), 0);
  ClearVersionBack();
  // Slots 0 to 2 cover both added entries and one slot beyond them.
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const uint8_t *bytes = SearchArraySlot(slot);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), 64), std::string(64, '\0'));
  }
}

// The hidden-package request is read from the main copy and also copied into gHidPackageIndex.
// Setting the started value returns 0 and rewrites both copies.
TEST_F(FlashRecFieldsTest, HiddenPackageFieldsUseTheMainCopyOnly) {
  FlashRec record = MakeRecord("cfcard:/a.cc");
  record.ulHidPackageRequest = 5;
  record.crc = ReferenceRecordCrc(record);
  StoreBoth(record);
  EXPECT_EQ(FlashRecGetHidRequest(), 5u);
  EXPECT_EQ(gHidPackageIndex, 5u);
  EXPECT_EQ(FlashRecSetHidStarted(5), 0);
  record.ulHidPackageStarted = 5;
  ExpectBoth(record);

  // Main damaged: a valid backup is not consulted and nothing is written.
  FreshBoard();
  // The index is preset to 9 so that the check below shows the failed read resets it to 0.
  gHidPackageIndex = 9;
  FlashRec damaged = record;
  damaged.crc ^= 1;
  Store(FLASHDESC_ADDR, damaged);
  Store(FLASHDESC_BACK_ADDR, record);
  EXPECT_EQ(FlashRecGetHidRequest(), 0u);
  EXPECT_EQ(gHidPackageIndex, 0u);
  // With the main copy damaged, FlashRecSetHidStarted returns 1 and writes nothing, even though
  // the backup is valid.
  EXPECT_EQ(FlashRecSetHidStarted(1), 1);
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_NE(Console().find("Read flash des error !"), std::string::npos);
}

}  // namespace
}  // namespace rectest
