// The boot record in its two flash copies: what counts as valid, when a
// copy is (re)written, how a damaged or unreadable copy is handled.
#include <gtest/gtest.h>

#include <cstdio>

#include "records/FlashRec.h"
#include "RecordTestSupport.h"

namespace rectest {
namespace {

class FlashRecTest : public RecordTest {
 protected:
  // The message went to the console and, after "LINE:<n>:", to the boot log.
  void ExpectLogged(const std::string &message) {
    // The leading colon makes the match start right where the boot log's "LINE:<n>:" prefix ends.
    EXPECT_NE(Console().find(message), std::string::npos) << "console lacks: " << message;
    EXPECT_NE(BootLog().find(":" + message), std::string::npos) << "boot log lacks: " << message;
  }
  // Checks only the console; the boot log is not searched.
  void ExpectNotLogged(const std::string &message) {
    EXPECT_EQ(Console().find(message), std::string::npos) << "console has: " << message;
  }
  // Rebuilds the exact line the firmware prints on a mismatch. The first number is the CRC over
  // every byte after the 2-byte crc field, and the second is the stored field. The 96-byte buffer
  // holds the fixed text plus two 16-bit values.
  static std::string CrcMismatchText(const FlashRec &record) {
    char text[96];
    std::snprintf(text, sizeof(text), "Compare crc : CRC = %d, FlashRec->crc=%d\n", ReferenceRecordCrc(record),
                  record.crc);
    return text;
  }
};

// --- FlashRecRead: validity ---

struct ValidityCase {
  const char *name;
  // Builds the bytes that the case stores at FLASHDESC_ADDR.
  std::function<FlashRec()> copy;
  INT32 result;
  // Selects which of the two log lines the case must produce.
  bool allZeroMessage;
  bool crcMessage;
};

// Each case stores one copy at the main offset and asks FlashRecRead for its verdict. The record
// is filled with the stored bytes even when the copy is judged invalid.
TEST_F(FlashRecTest, ReadJudgesTheCopy) {
  const ValidityCase cases[] = {
      {"valid", [] { return MakeRecord("cfcard:/a.cc"); }, 0, false, false},
      {"all zero (its CRC field matches the CRC of zeros)",
       [] {
         // ReferenceCrc16 over zero bytes stays 0, because each step XORs and shifts zero. So the
         // zero crc field matches, yet the copy must still be refused.
         FlashRec r;
         std::memset(&r, 0, sizeof(r));
         return r;
       },
       -1, true, false},
      {"only the CRC field is non-zero",
       [] {
         // The CRC no longer matches, but only the all-zero message is expected. So the all-zero
         // test looks at the bytes after the crc field and decides before any CRC comparison.
         FlashRec r;
         std::memset(&r, 0, sizeof(r));
         r.crc = 0x1234;
         return r;
       },
       -1, true, false},
      {"stored CRC off by one",
       [] {
         FlashRec r = MakeRecord("cfcard:/a.cc");
         // The uint16_t cast wraps 0xFFFF to 0, so the field differs in every case.
         r.crc = uint16_t(r.crc + 1);
         return r;
       },
       -1, false, true},
      {"one content bit flipped",
       [] {
         FlashRec r = MakeRecord("cfcard:/a.cc");
         // Byte 9 of "cfcard:/a.cc" is the 'a', so the content changes while the stored CRC stays
         // the same.
         r.stWorkingBootFile.szStartupFile[9] ^= 0x01;
         return r;
       },
       -1, false, true},
      {"erased flash",
       [] {
         FlashRec r;
         // Erased flash is not all zero, so only the CRC comparison rejects it.
         std::memset(&r, 0xFF, sizeof(r));
         return r;
       },
       -1, false, true},
  };
  for (const ValidityCase &c : cases) {
    SCOPED_TRACE(c.name);
    FlashRec stored = c.copy();
    Store(FLASHDESC_ADDR, stored);
    // Cleared per case so the console checks see only this read's output.
    ClearConsole();
    FlashRec record;
    EXPECT_EQ(FlashRecRead(&record, FLASHDESC_ADDR), c.result);
    EXPECT_TRUE(SameBytes(record, stored));
    if (c.allZeroMessage) ExpectLogged("FlashRec All Zero.\n");
    if (c.crcMessage) ExpectLogged(CrcMismatchText(stored));
    // A valid copy reads silently.
    if (c.result == 0) {
      EXPECT_EQ(Console(), "");
    }
  }
}

TEST_F(FlashRecTest, ReadReportsAnUnreadableFlashByItsStatus) {
  UseFlakyFlash();
  // Every read fails; FlashRecRead hands back the EFI status itself rather than -1.
  flaky->readStatus = [](uint32_t) { return EFI_DEVICE_ERROR; };
  FlashRec record;
  EXPECT_EQ(FlashRecRead(&record, FLASHDESC_ADDR), EFI_DEVICE_ERROR);
  EXPECT_EQ(Console(), "Status=Device Error\n");
}

TEST_F(FlashRecTest, ReadWithoutTheProtocolReturnsTheLocateStatus) {
  // With no protocol to locate, the locate status is returned and printed.
  RemoveFlashAccess();
  FlashRec record;
  EXPECT_EQ(FlashRecRead(&record, FLASHDESC_ADDR), EFI_NOT_FOUND);
  EXPECT_EQ(Console(), "Status=Not Found\n");
}

// --- FlashRecWrite ---

TEST_F(FlashRecTest, WriteSkipsOnlyAValidIdenticalCopy) {
  FlashRec valid = MakeRecord("cfcard:/a.cc");
  Store(FLASHDESC_ADDR, valid);
  FlashRec same = valid;
  // The stored copy is valid and byte-identical, so nothing is written.
  EXPECT_EQ(FlashRecWrite(&same, FLASHDESC_ADDR), 0);
  EXPECT_EQ(WriteCount(), 0u);

  // The same content with a stale CRC field differs from the copy: written.
  FlashRec stale = valid;
  // The content is the same but the crc field differs from the stored copy. The write happens, and
  // the crc in the caller's record is filled in.
  stale.crc = 0;
  EXPECT_EQ(FlashRecWrite(&stale, FLASHDESC_ADDR), 0);
  EXPECT_EQ(WriteCount(), 1u);
  EXPECT_EQ(stale.crc, valid.crc);
  EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), valid));
}

TEST_F(FlashRecTest, WriteRepairsAnInvalidCopyThatHoldsTheSameBytes) {
  FlashRec damaged = MakeRecord("cfcard:/a.cc");
  // Flipping one bit of the high byte leaves the copy invalid while the caller passes the same
  // bytes. The write must still go ahead, and the stored copy must come out valid.
  damaged.crc = uint16_t(damaged.crc ^ 0x0100);
  Store(FLASHDESC_ADDR, damaged);
  FlashRec record = damaged;
  EXPECT_EQ(FlashRecWrite(&record, FLASHDESC_ADDR), 0);
  EXPECT_EQ(WriteCount(), 1u);
  EXPECT_TRUE(StoredValid(FLASHDESC_ADDR));
  ExpectLogged("Read data from flash fail.\r\n");
}

TEST_F(FlashRecTest, WriteRefusesARecordThatCanNeverBeValid) {
  FlashRec valid = MakeRecord("cfcard:/a.cc");
  Store(FLASHDESC_ADDR, valid);
  // An all-zero record is refused before any write, and the stored copy is left as it was.
  FlashRec zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(FlashRecWrite(&zero, FLASHDESC_ADDR), -1);
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), valid));
}

TEST_F(FlashRecTest, WriteReportsTheProtocolError) {
  // Only the next write fails; FlashRecWrite answers -1 and prints the protocol status.
  board->bootFlash->FailNextWrite();
  FlashRec record = MakeRecord("cfcard:/a.cc");
  EXPECT_EQ(FlashRecWrite(&record, FLASHDESC_ADDR), -1);
  EXPECT_NE(Console().find("Flash Write Error,Status=Device Error\n"), std::string::npos);
}

// A write the flash did not keep as given fails, and the caller's record
// keeps the caller's content (only its CRC is filled in).
struct UnverifiedWriteCase {
  const char *name;
  // Arms the flaky protocol for the case, after it is in place.
  std::function<void(FlakyFlashAccess &)> arm;
};

// The caller's record starts with crc 0. After each failed write it must equal `wanted`, meaning
// its CRC was filled in and its content was left alone.
TEST_F(FlashRecTest, WriteFailsUnlessTheReadBackIsTheRecord) {
  const UnverifiedWriteCase cases[] = {
      {"stored bytes damaged",
       [](FlakyFlashAccess &f) {
         f.writeFilter = [](uint32_t, std::vector<uint8_t> &bytes) {
           // Corrupts the bytes on their way to the flash while reporting success, so the
           // read-back differs.
           bytes[0x400] ^= 0x40;
           return EFI_SUCCESS;
         };
       }},
      {"write reported done but lost",
       [](FlakyFlashAccess &f) {
         // Reports success but leaves the old record on the flash.
         f.writeFilter = [](uint32_t, std::vector<uint8_t> &) { return FlakyFlashAccess::kDropWrite; };
       }},
      {"read-back fails",
       [](FlakyFlashAccess &f) {
         // The counter is shared through the pointer. The first read (the comparison with the
         // stored copy) succeeds, and every later read, the read-back, fails.
         auto reads = std::make_shared<int>(0);
         f.readStatus = [reads](uint32_t) { return ++*reads > 1 ? EFI_DEVICE_ERROR : EFI_SUCCESS; };
       }},
  };
  for (const UnverifiedWriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    Store(FLASHDESC_ADDR, MakeRecord("cfcard:/old.cc"));
    // Store writes raw to the flash before the flaky protocol goes in, so the old record is stored
    // intact.
    UseFlakyFlash();
    c.arm(*flaky);
    FlashRec wanted = MakeRecord("cfcard:/new.cc", 2);
    FlashRec record = wanted;
    record.crc = 0;
    EXPECT_EQ(FlashRecWrite(&record, FLASHDESC_ADDR), -1);
    EXPECT_TRUE(SameBytes(record, wanted));
  }
}

// --- FlashRecPut ---

TEST_F(FlashRecTest, PutWritesMainThenBackup) {
  FlashRec record = MakeRecord("cfcard:/a.cc");
  // Put must fill in the CRC before the first write.
  record.crc = 0;
  EXPECT_EQ(FlashRecPut(&record), 0);
  const auto &calls = board->flashAccess->WriteCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].offset, FLASHDESC_ADDR);
  EXPECT_EQ(calls[1].offset, FLASHDESC_BACK_ADDR);
  EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), MakeRecord("cfcard:/a.cc")));
  EXPECT_TRUE(SameBytes(Stored(FLASHDESC_BACK_ADDR), MakeRecord("cfcard:/a.cc")));
}

// The first-stage code and the operating system read the copies at these
// offsets themselves: written out here, not through the firmware's names.
TEST_F(FlashRecTest, BothCopiesLiveAtTheOffsetsTheFirstStageCodeAndTheOsRead) {
  FlashRec record = MakeRecord("cfcard:/literal.cc");
  ASSERT_EQ(FlashRecPut(&record), 0);
  // Reads the flash directly at the literal offsets, bypassing the protocol.
  for (uint32_t offset : {0x860000u, 0x9C0000u}) {
    FlashRec stored;
    board->bootFlash->Read(offset, &stored, sizeof(stored));
    EXPECT_TRUE(SameBytes(stored, MakeRecord("cfcard:/literal.cc"))) << std::hex << offset;
  }
  // A boot with only the backup intact reads it from 0x9C0000.
  FreshBoard();
  FlashRec backup = MakeRecord("ofs1:/backup.cc");
  board->bootFlash->WriteRaw(0x9C0000u, &backup, sizeof(backup));
  FlashRec got;
  ASSERT_EQ(FlashRecGet(&got), 0);
  EXPECT_TRUE(SameBytes(got, backup));
}

TEST_F(FlashRecTest, PutNeverCopiesADamagedMainReadBackToTheBackup) {
  UseFlakyFlash();
  // Only the main copy is corrupted on its way in. The backup must get the caller's record, not
  // what the main read-back returned.
  flaky->writeFilter = [](uint32_t offset, std::vector<uint8_t> &bytes) {
    if (offset == FLASHDESC_ADDR) bytes[0x3A0] = 'X';
    return EFI_SUCCESS;
  };
  FlashRec wanted = MakeRecord("cfcard:/new.cc");
  FlashRec record = wanted;
  // One good copy is enough for Put to report success.
  EXPECT_EQ(FlashRecPut(&record), 0);
  EXPECT_TRUE(SameBytes(record, wanted));
  EXPECT_TRUE(SameBytes(Stored(FLASHDESC_BACK_ADDR), wanted));
  ExpectLogged("Write data error in flash description area! ErrorNo = -1\n\n");
}

TEST_F(FlashRecTest, PutFailsOnlyWhenBothCopiesFail) {
  UseFlakyFlash();
  // Every write fails, so both copies fail and Put answers -1.
  flaky->writeFilter = [](uint32_t, std::vector<uint8_t> &) { return EFI_DEVICE_ERROR; };
  FlashRec record = MakeRecord("cfcard:/a.cc");
  EXPECT_EQ(FlashRecPut(&record), -1);
  ExpectLogged("Write data error in flash description area! ErrorNo = -1\n\n");
  ExpectLogged("Write data error in flash description backup area! ErrorNo = -1\n\n");

  // Only the backup fails; the main copy alone carries the success.
  flaky->writeFilter = [](uint32_t offset, std::vector<uint8_t> &) {
    return offset == FLASHDESC_BACK_ADDR ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  EXPECT_EQ(FlashRecPut(&record), 0);
  EXPECT_TRUE(StoredValid(FLASHDESC_ADDR));
}

// --- FlashRecGet ---

enum class Copy { A, B, Damaged, Zero };

// A and B are valid and differ. Damaged is A with its count changed after the CRC was computed.
// Zero falls through to the shared all-zero return.
FlashRec CopyContent(Copy copy) {
  switch (copy) {
    case Copy::A: return MakeRecord("cfcard:/a.cc", 1);
    case Copy::B: return MakeRecord("ofs1:/b.cc", 2);
    case Copy::Damaged: {
      FlashRec r = MakeRecord("cfcard:/a.cc", 1);
      r.ulStartupFailVersionBackCount = 7;  // CRC no longer matches
      return r;
    }
    case Copy::Zero: break;
  }
  FlashRec r;
  std::memset(&r, 0, sizeof(r));
  return r;
}

struct GetCase {
  const char *name;
  Copy main;
  Copy backup;
  INT32 result;
  // The record Get hands out.
  FlashRec expected;
  size_t writes;  // Write calls of the flash access protocol
  const char *message;
};

// Each case stores both copies raw. A valid main copy is handed out as it is, and a valid backup
// replaces an invalid main with one write. The backup is never rewritten. With neither copy valid,
// the result is -1 together with the first-configuration default and its marker.
TEST_F(FlashRecTest, GetPrefersMainAndRepairsItFromTheBackup) {
  const GetCase cases[] = {
      {"both valid", Copy::A, Copy::B, 0, CopyContent(Copy::A), 0, nullptr},
      {"backup damaged is left alone", Copy::A, Copy::Damaged, 0, CopyContent(Copy::A), 0, nullptr},
      {"main damaged", Copy::Damaged, Copy::B, 0, CopyContent(Copy::B), 1,
       "Data invalid in flash description area!\n"},
      {"main all zero", Copy::Zero, Copy::B, 0, CopyContent(Copy::B), 1, "FlashRec All Zero.\n"},
      {"neither valid", Copy::Damaged, Copy::Zero, -1, FirstConfigDefault(), 0, "\r\nFirst configuration...\r\n"},
  };
  for (const GetCase &c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    FlashRec backupBefore = CopyContent(c.backup);
    Store(FLASHDESC_ADDR, CopyContent(c.main));
    Store(FLASHDESC_BACK_ADDR, backupBefore);
    FlashRec record;
    EXPECT_EQ(FlashRecGet(&record), c.result);
    EXPECT_TRUE(SameBytes(record, c.expected));
    EXPECT_EQ(WriteCount(), c.writes);
    EXPECT_TRUE(SameBytes(Stored(FLASHDESC_BACK_ADDR), backupBefore));
    // The repair wrote the backup's content into the main copy.
    if (c.writes == 1) {
      EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), c.expected));
    }
    // The marker is set only on the -1 path.
    EXPECT_EQ(gFirstConfigMarker, c.result == -1 ? FIRST_CONFIG_MARKER : 0);
    if (c.message != nullptr) ExpectLogged(c.message);
  }
}

TEST_F(FlashRecTest, GetStillAnswersWhenTheRepairFails) {
  Store(FLASHDESC_ADDR, CopyContent(Copy::Damaged));
  Store(FLASHDESC_BACK_ADDR, CopyContent(Copy::B));
  // The repair write of the main copy fails, yet the backup's content is still handed out with 0.
  board->bootFlash->FailNextWrite();
  FlashRec record;
  EXPECT_EQ(FlashRecGet(&record), 0);
  EXPECT_TRUE(SameBytes(record, CopyContent(Copy::B)));
  ExpectLogged("Recover flash description area error! ErrorNo = -1\n\n");
}

// A copy that could not be read may be good: no first configuration, so a
// caller cannot store the empty default over it.
struct UnreadableCase {
  const char *name;
  bool mainUnreadable;
  bool backupUnreadable;
  Copy main;
  Copy backup;
  INT32 result;
};

TEST_F(FlashRecTest, GetDoesNotMistakeAnUnreadableFlashForFirstConfiguration) {
  const UnreadableCase cases[] = {
      {"main unreadable, backup damaged", true, false, Copy::A, Copy::Damaged, EFI_DEVICE_ERROR},
      {"main damaged, backup unreadable", false, true, Copy::Damaged, Copy::B, EFI_DEVICE_ERROR},
      {"both unreadable", true, true, Copy::A, Copy::B, EFI_DEVICE_ERROR},
      {"main unreadable, backup valid", true, false, Copy::A, Copy::B, 0},
  };
  for (const UnreadableCase &c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    Store(FLASHDESC_ADDR, CopyContent(c.main));
    Store(FLASHDESC_BACK_ADDR, CopyContent(c.backup));
    UseFlakyFlash();
    // Read failures are chosen per offset; any offset other than FLASHDESC_ADDR follows the
    // backup's flag.
    flaky->readStatus = [c](uint32_t offset) {
      bool fails = offset == FLASHDESC_ADDR ? c.mainUnreadable : c.backupUnreadable;
      return fails ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    };
    FlashRec record;
    EXPECT_EQ(FlashRecGet(&record), c.result);
    EXPECT_EQ(gFirstConfigMarker, 0);
    EXPECT_EQ(Console().find("First configuration"), std::string::npos);
    // An unreadable main copy with a valid backup still yields the backup.
    if (c.result == 0) {
      EXPECT_TRUE(SameBytes(record, CopyContent(c.backup)));
    }
  }
}

TEST_F(FlashRecTest, GetWithoutTheProtocolIsNotFirstConfiguration) {
  RemoveFlashAccess();
  FlashRec record;
  EXPECT_EQ(FlashRecGet(&record), EFI_NOT_FOUND);
  EXPECT_EQ(gFirstConfigMarker, 0);
}

// --- Path fields as FlashRecGet hands them out ---

TEST_F(FlashRecTest, GetSanitizesTheWorkingSetAndTerminatesEveryOtherPath) {
  FlashRec stored = MakeRecord("cfcard:/a.cc");
  SetPath(stored.stWorkingBootFile.szCfgFile, "mfs:/x.cfg");
  // "cfcard:/" is 8 characters, so the 'c' run fills the field exactly and leaves no terminating
  // zero.
  std::string unterminated = "cfcard:/" + std::string(BOOT_PATH_SIZE - 8, 'c');
  SetPath(stored.stWorkingBootFile.szPatchFile, unterminated);
  // Field 6 and the pre-boot set are expected to come back untouched.
  SetPath(stored.stWorkingBootFile.szPath6, "stray text");  // field 6 is not sanitized
  SetPath(stored.stPreBootFile.szCfgFile, "mfs:/kept.cfg");  // only the working set is checked by prefix
  SetPath(stored.stCurrentBootFile.szStartupFile, unterminated);
  // The CRC is recomputed after the edits so the stored copy is valid.
  stored.crc = ReferenceRecordCrc(stored);
  Store(FLASHDESC_ADDR, stored);

  FlashRec record;
  ASSERT_EQ(FlashRecGet(&record), 0);
  EXPECT_STREQ(record.stWorkingBootFile.szStartupFile, "cfcard:/a.cc");
  // A working-set path that is rejected is handed out empty (first byte 0). The unterminated
  // current-set path is cleared the same way.
  EXPECT_EQ(record.stWorkingBootFile.szCfgFile[0], 0);
  EXPECT_EQ(record.stWorkingBootFile.szPatchFile[0], 0);
  EXPECT_STREQ(record.stWorkingBootFile.szPath6, "stray text");
  EXPECT_STREQ(record.stPreBootFile.szCfgFile, "mfs:/kept.cfg");
  EXPECT_EQ(record.stCurrentBootFile.szStartupFile[0], 0);
  // Handing the record out changes nothing on the flash.
  EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), stored));
}

}  // namespace
}  // namespace rectest
