// FlashRecToBcf: the written file's exact form, the round trip back
// through BootFromBcf, and the cases that write nothing.
#include <cstring>
#include <string>

#include <Library/FileAccessLib.h>

#include "BcfTestSupport.h"

namespace rectest {
namespace {

class BcfWriteTest : public BcfTest {
 protected:
  // FlashRecToBcf into the open bcf.txt, as the boot flow calls it.
  void WriteBcf() {
    INT32 kind = 0;
    INT32 fd = FileOpen(&kind, kBcfPath, FS_O_RDWR, 0);
    ASSERT_GE(fd, 0);
    FlashRecToBcf(kind, fd);
    ASSERT_EQ(FileClose(kind, fd), 0);
  }
};

TEST_F(BcfWriteTest, FileIsFourKeywordLinesPaddedTo5120Bytes) {
  FlashRec record = MakeRecord("cfcard:/v1.cc");
  SetPath(record.stWorkingBootFile.szPatchFile, "ofs1:/p.pat");
  record.crc = ReferenceRecordCrc(record);
  Store(FLASHDESC_ADDR, record);
  PutBcf("");
  WriteBcf();
  std::string expected =
      "system-software:    cfcard:/v1.cc\n\r"
      "saved-configuration:    cfcard:/vrpcfg.zip\n\r"
      "paf:    \n\r"
      "patch:    ofs1:/p.pat\n\r";
  expected.resize(BCF_FILE_SIZE, '\0');
  EXPECT_EQ(BcfFile(), expected);
}

TEST_F(BcfWriteTest, OverwritesTheStartOfALongerFileAndNeverShortensIt) {
  Store(FLASHDESC_ADDR, MakeRecord("cfcard:/v1.cc"));
  PutBcf(std::string(6000, '#'));
  WriteBcf();
  EXPECT_EQ(BcfFile().size(), 6000u);
  EXPECT_EQ(BcfFile().substr(0, 16), "system-software:");
  EXPECT_EQ(BcfFile().substr(BCF_FILE_SIZE), std::string(6000 - BCF_FILE_SIZE, '#'));
}

TEST_F(BcfWriteTest, RecordToFileToRecordKeepsTheFourFields) {
  FlashRec record = MakeRecord("cfcard:/pkg/v1.cc");
  SetPath(record.stWorkingBootFile.szPafFile, "cfcard:/pkg/v1.paf");
  SetPath(record.stWorkingBootFile.szPatchFile, "cfcard:/pkg/" + std::string(45, 'p') + ".pat");  // 63 characters
  record.crc = ReferenceRecordCrc(record);
  Store(FLASHDESC_ADDR, record);
  Store(FLASHDESC_BACK_ADDR, record);
  PutPackage("cfcard:/pkg/v1.cc");
  PutBcf("");
  WriteBcf();

  // Another record in flash: reading the file back must restore the set.
  FlashRec other = MakeRecord("cfcard:/other.cc");
  Store(FLASHDESC_ADDR, other);
  Store(FLASHDESC_BACK_ADDR, other);
  BootFromBcf("bcf.txt");
  EXPECT_EQ(gBcfPending, 0u);
  FlashRec back = Stored(FLASHDESC_ADDR);
  EXPECT_EQ(std::memcmp(&back.stWorkingBootFile, &record.stWorkingBootFile, sizeof(BOOT_FILE_SET)), 0);
}

// Empty fields give lines whose values fail their tests: the round trip
// logs them and keeps the fields empty.
TEST_F(BcfWriteTest, EmptyFieldsReadBackEmpty) {
  FlashRec record = MakeRecord("cfcard:/v1.cc");
  std::memset(record.stWorkingBootFile.szCfgFile, 0, BOOT_PATH_SIZE);
  record.crc = ReferenceRecordCrc(record);
  Store(FLASHDESC_ADDR, record);
  Store(FLASHDESC_BACK_ADDR, record);
  PutPackage("cfcard:/v1.cc");
  PutBcf("");
  WriteBcf();
  BootFromBcf("bcf.txt");
  FlashRec back = Stored(FLASHDESC_ADDR);
  EXPECT_EQ(Field(back.stWorkingBootFile.szStartupFile), "cfcard:/v1.cc");
  EXPECT_EQ(Field(back.stWorkingBootFile.szCfgFile), "");
  for (const char *message :
       {"Cannot find saved configuration in bcf!\n", "Cannot find paf in bcf !\n", "Cannot find patch in bcf!\n"}) {
    EXPECT_NE(Console().find(message), std::string::npos) << message;
  }
}

TEST_F(BcfWriteTest, FirstConfigurationWritesTheEmptyDefault) {
  PutBcf("");
  WriteBcf();
  std::string expected = "system-software:    \n\rsaved-configuration:    \n\rpaf:    \n\rpatch:    \n\r";
  expected.resize(BCF_FILE_SIZE, '\0');
  EXPECT_EQ(BcfFile(), expected);
}

// A flash that cannot be read says nothing about the record: the
// operator's file must not be replaced by an empty one.
TEST_F(BcfWriteTest, UnreadableFlashLeavesTheFileAlone) {
  const std::string operatorFile = "system-software:cfcard:/mine.cc\n";
  PutBcf(operatorFile);
  UseFlakyFlash();
  flaky->readStatus = [](uint32_t) { return EFI_DEVICE_ERROR; };
  WriteBcf();
  EXPECT_EQ(BcfFile(), operatorFile);

  FlashRecToBcf(FS_KIND_KVFS, -1);
  EXPECT_NE(Console().find("\n\rIn FlashRecToBcf() fd parameter is incorrect!"), std::string::npos);
}

}  // namespace
}  // namespace rectest
