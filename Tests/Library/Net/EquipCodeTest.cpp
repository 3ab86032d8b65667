// The test host record: what UetSetTestParameters writes and what the test
// download reads back, field limits, markers and the 90-byte bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Devices/BootFlash.h"
#include "NetTestSupport.h"

#include <Library/NetLib.h>
#include <Records/BootFlashMap.h>

namespace {

// The host, directory and file the reader gives back whenever the record fails to parse.
const std::string kDefaults[3] = {"192.168.1.100", "D:\\KR\\", "exbios.qbx"};

class EquipCodeTest : public simtest::NetBoardTest {
 protected:
  std::string Record() const {
    char bytes[EQUIP_CODE_SIZE];
    // All EQUIP_CODE_SIZE bytes are returned, trailing NULs included, so comparisons also check
    // the padding.
    board->bootFlash->Read(TEST_PARAM_RECORD_OFFSET, bytes, sizeof(bytes));
    return std::string(bytes, sizeof(bytes));
  }
  void SetRecord(const std::string &text) {
    std::string bytes = text;
    // Text shorter than the record is padded with NULs and longer text is cut, so the whole record
    // is always rewritten.
    bytes.resize(EQUIP_CODE_SIZE, '\0');
    board->bootFlash->WriteRaw(TEST_PARAM_RECORD_OFFSET, bytes.data(), EQUIP_CODE_SIZE);
  }
  // ParseIctText's error number and the three fields it gave.
  int Parse(std::string fields[3]) {
    // Each buffer is one byte past its field maximum to hold the terminating NUL.
    CHAR8 host[EQUIP_HOST_MAX + 1], directory[EQUIP_DIRECTORY_MAX + 1], file[EQUIP_FILE_MAX + 1];
    int error = ParseIctText(host, directory, file);
    fields[0] = host;
    fields[1] = directory;
    fields[2] = file;
    return error;
  }
};

struct WriteCase {
  const char *name;
  const char *host;
  std::string directory;
  const char *file;
  bool accepted;
};

TEST_F(EquipCodeTest, WriterTakesOnlyFieldsTheReaderAccepts) {
  // With a 19-byte host and file, a 46-byte directory gives 3 + 19 + 1 + 46 + 1 + 19 + 1 = 90
  // bytes and is accepted; a 49-byte directory gives 93 and is rejected.
  const WriteCase cases[] = {
      {"plain", "192.168.10.100", "D:\\", "a.bin", true},
      {"longest fields within 90 bytes", "1234567890123456789", std::string(46, 'd'), "1234567890123456789", true},
      {"record of 93 bytes", "1234567890123456789", std::string(49, 'd'), "1234567890123456789", false},
      {"empty directory", "192.168.10.100", "", "a.bin", false},
      {"host of 20", "12345678901234567890", "d", "f", false},
      {"directory of 50", "h", std::string(50, 'd'), "f", false},
      {"file of 20", "h", "d", "12345678901234567890", false},
      {"separator in a field", "h", "d*e", "f", false},
      {"missing host", nullptr, "d", "f", false},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    // An old record is seeded first so a rejected write can be seen to leave it unchanged.
    SetRecord("ICTold*old*old*");
    std::string before = Record();
    EFI_STATUS status = SaveTestParameters(const_cast<CHAR8 *>(c.host), const_cast<CHAR8 *>(c.directory.c_str()),
                                           const_cast<CHAR8 *>(c.file));
    if (!c.accepted) {
      EXPECT_EQ(status, EFI_INVALID_PARAMETER);
      EXPECT_EQ(Record(), before);
      continue;
    }
    EXPECT_EQ(status, EFI_SUCCESS);
    std::string text = std::string("ICT") + c.host + "*" + c.directory + "*" + c.file + "*";
    // The writer must lay out ICT, each field followed by '*', then NULs to the full record size.
    std::string expected = text + std::string(EQUIP_CODE_SIZE - text.size(), '\0');
    EXPECT_EQ(Record(), expected);
    std::string fields[3];
    // Each record the writer accepts must also parse with error 0 and give back the same three
    // fields.
    EXPECT_EQ(Parse(fields), 0);
    EXPECT_EQ(fields[0], c.host);
    EXPECT_EQ(fields[1], c.directory);
    EXPECT_EQ(fields[2], c.file);
  }
}

struct ReadCase {
  const char *name;
  std::string record;
  int error;
};

TEST_F(EquipCodeTest, ReaderFallsBackToTheDefaultsNamingTheLastBadField) {
  // Error 4 is for a missing marker; otherwise the number is the last bad field, so an empty host
  // and an empty file give 3.
  const ReadCase cases[] = {
      {"no marker", "XYZ1.2.3.4*d*f*", 4},
      {"erased flash", std::string(EQUIP_CODE_SIZE, '\xFF'), 4},
      {"empty directory", "ICT1.2.3.4**f*", 2},
      {"host of 20", "ICT12345678901234567890*d*f*", 1},
      {"empty host and file", "ICT*d**", 3},
      {"file without its end marker", "ICT1.2.3.4*d*" + std::string(EQUIP_CODE_SIZE - 13, 'f'), 3},
      {"no separator at all", "ICT" + std::string(EQUIP_CODE_SIZE - 3, 'a'), 1},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetRecord(c.record);
    // Cleared per case so the console search only sees this case's messages.
    board->consoleUart->Clear();
    std::string fields[3];
    EXPECT_EQ(Parse(fields), c.error);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fields[i], kDefaults[i]);
    EXPECT_NE(Console().find("\r\nread equip code error,errorNo is " + std::to_string(c.error) +
                             "!,it will use default code!\n"),
              std::string::npos);
    EXPECT_NE(Console().find("\r\nthe fomat should be as 'ICT192.168.1.100*D:\\KR\\*exbios.qbx*'!\n"),
              std::string::npos);
  }
}

}  // namespace
