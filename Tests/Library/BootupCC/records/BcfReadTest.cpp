// BootFromBcf: what a boot configuration file does to the boot record,
// and every way it leaves the record alone.
#include <cstring>
#include <string>

#include "BcfTestSupport.h"

namespace rectest {
namespace {

using BcfReadTest = BcfTest;

// Both copies hold a valid record naming old.cc plus a patch. The file names a package, a
// configuration and a paf, but no patch.
TEST_F(BcfReadTest, NamedFilesBecomeTheWorkingSet) {
  FlashRec stored = MakeRecord("cfcard:/old.cc");
  SetPath(stored.stWorkingBootFile.szPatchFile, "cfcard:/old.pat");
  // The CRC is recomputed after the patch path changes, so the stored record counts as valid.
  stored.crc = ReferenceRecordCrc(stored);
  Store(FLASHDESC_ADDR, stored);
  Store(FLASHDESC_BACK_ADDR, stored);
  PutPackage("cfcard:/v2.cc");
  PutBcf("system-software: cfcard:/v2.cc\nsaved-configuration: cfcard:/v2.cfg\npaf: cfcard:/v2.paf\n");

  // A stored change clears gBcfPending from the 1 the fixture sets.
  BootFromBcf("bcf.txt");
  EXPECT_EQ(gBcfPending, 0u);
  // The main copy and the backup copy are both rewritten as valid records with the new working
  // set. The current boot set stays byte for byte as stored.
  for (uint32_t offset : {FLASHDESC_ADDR, FLASHDESC_BACK_ADDR}) {
    FlashRec record = Stored(offset);
    EXPECT_TRUE(StoredValid(offset));
    EXPECT_EQ(Field(record.stWorkingBootFile.szStartupFile), "cfcard:/v2.cc");
    EXPECT_EQ(Field(record.stWorkingBootFile.szCfgFile), "cfcard:/v2.cfg");
    EXPECT_EQ(Field(record.stWorkingBootFile.szPafFile), "cfcard:/v2.paf");
    EXPECT_EQ(Field(record.stWorkingBootFile.szPatchFile), "");  // the whole set was replaced
    EXPECT_EQ(std::memcmp(&record.stCurrentBootFile, &stored.stCurrentBootFile, sizeof(BOOT_FILE_SET)), 0);
    EXPECT_EQ(record.aucReserved2[100], 0x5A);
  }
  // Every handle opened while reading the file is closed again.
  EXPECT_EQ(kvfs->OpenHandles(), 0u);
}

// Which parsed fields count as a change worth storing.
TEST_F(BcfReadTest, OnlyAUsablePackageOrAPafStoresTheRecord) {
  // The record is stored only when a package passed its check or a paf was named. A patch or a
  // saved configuration alone leaves gBcfPending at 1 and writes nothing.
  const struct {
    const char *name;
    std::string bcf;
    bool stored;
    const char *message;
  } cases[] = {
      {"usable package", "system-software:cfcard:/v2.cc\n", true, ""},
      {"package fails its check", "system-software:cfcard:/missing.cc\n", false, "\n\rSet boot file failed!\n"},
      {"paf alone", "paf:cfcard:/v2.paf\n", true, ""},
      {"unusable package with a paf", "system-software:cfcard:/missing.cc\npaf:cfcard:/v2.paf\n", true, ""},
      {"patch alone", "patch:cfcard:/p.pat\n", false, ""},
      {"saved configuration alone", "saved-configuration:cfcard:/c.cfg\n", false, ""},
      {"no keyword", "hello\n", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on a fresh board, with gBcfPending at 1 and both copies naming old.cc.
    FreshBoard();
    gBcfPending = 1;
    FlashRec stored = StoreBoth("cfcard:/old.cc");
    PutPackage("cfcard:/v2.cc");
    PutBcf(c.bcf);
    // Writes are counted from here on, so the setup's own stores are not taken as the call's.
    size_t writes = WriteCount();
    BootFromBcf("bcf.txt");
    EXPECT_EQ(gBcfPending, c.stored ? 0u : 1u);
    EXPECT_EQ(WriteCount() > writes, c.stored);
    if (!c.stored) {
      // When nothing is stored, the main copy stays byte-equal to the one set up.
      EXPECT_TRUE(SameBytes(Stored(FLASHDESC_ADDR), stored));
    }
    EXPECT_NE(Console().find(c.message), std::string::npos);
  }
}

// Each of these inputs keeps gBcfPending at 1, writes nothing, prints its own message and leaves
// no handle open.
TEST_F(BcfReadTest, FileThatCannotBeUsedLeavesTheRecordAlone) {
  const struct {
    const char *name;
    const char *fileName;
    bool onCard;
    std::string content;
    const char *message;
  } cases[] = {
      {"no file", "bcf.txt", false, "", "Open \"bcf.txt\" ERROR.\n"},
      {"empty file", "bcf.txt", true, "", "\n\rRecover bcf.txt from flash."},
      {"file of NULs", "bcf.txt", true, std::string(100, '\0'), "\n\rNothing in bcf.txt!"},
      {"null name", nullptr, true, "paf:cfcard:/b.paf\n", "\n\rIn BootFromBcf() filename parameter is incorrect! "},
      {"empty name", "", true, "paf:cfcard:/b.paf\n", "\n\rIn BootFromBcf() filename parameter is incorrect! "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    gBcfPending = 1;
    FlashRec stored = MakeRecord("cfcard:/old.cc");
    Store(FLASHDESC_ADDR, stored);
    // The "no file" case leaves the card without bcf.txt, which gives the open error.
    if (c.onCard) PutBcf(c.content);
    BootFromBcf(c.fileName);
    EXPECT_EQ(gBcfPending, 1u);
    EXPECT_EQ(WriteCount(), 0u);
    EXPECT_NE(Console().find(c.message), std::string::npos) << Console();
    EXPECT_EQ(kvfs->OpenHandles(), 0u);
  }
}

// With both copies erased, the record cannot be read and nothing is stored. With valid copies but
// failing writes, the write error is logged and gBcfPending still stays 1.
TEST_F(BcfReadTest, UnreadableOrUnwritableRecordIsLogged) {
  PutPackage("cfcard:/v2.cc");
  PutBcf("system-software:cfcard:/v2.cc\n");
  BootFromBcf("bcf.txt");  // both copies erased: first configuration
  EXPECT_NE(Console().find("\n\rCannot get flash description data!"), std::string::npos);
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_EQ(gBcfPending, 1u);

  StoreBoth("cfcard:/old.cc");
  UseFlakyFlash();
  // The write filter returns a device error for every offset, so storing the record fails.
  flaky->writeFilter = [](uint32_t, std::vector<uint8_t> &) { return EFI_DEVICE_ERROR; };
  BootFromBcf("bcf.txt");
  EXPECT_NE(Console().find("Write flash rec error !\n"), std::string::npos);
  EXPECT_EQ(gBcfPending, 1u);
}

// With the first-configuration marker set, a saved configuration alone is enough to store the
// record, unlike the case list above. The marker is then cleared to 0.
TEST_F(BcfReadTest, FirstConfigurationStoresASavedConfigurationAlone) {
  StoreBoth("cfcard:/old.cc");
  PutBcf("saved-configuration:cfcard:/c.zip\n");
  gFirstConfigMarker = FIRST_CONFIG_MARKER;
  BootFromBcf("bcf.txt");
  EXPECT_EQ(gFirstConfigMarker, 0);
  EXPECT_EQ(gBcfPending, 0u);
  EXPECT_EQ(Field(Stored(FLASHDESC_ADDR).stWorkingBootFile.szCfgFile), "cfcard:/c.zip");
}

TEST_F(BcfReadTest, OnlyTheFileNamePartOfTheNameIsUsed) {
  StoreBoth("cfcard:/old.cc");
  kvfs->files["cfcard:/cfg/boot.txt"] = "paf:cfcard:/a.paf\n";
  PutBcf("paf:cfcard:/b.paf\n");
  BootFromBcf("cfcard:/cfg/boot.txt");  // after the first slash: "cfg/boot.txt"
  EXPECT_EQ(Field(Stored(FLASHDESC_ADDR).stWorkingBootFile.szPafFile), "cfcard:/a.paf");
  BootFromBcf("ofs1:bcf.txt");  // after the colon
  EXPECT_EQ(Field(Stored(FLASHDESC_ADDR).stWorkingBootFile.szPafFile), "cfcard:/b.paf");
}

}  // namespace
}  // namespace rectest
