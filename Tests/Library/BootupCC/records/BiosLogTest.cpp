// The boot log writer against an in-memory kvfs: entry format, the size
// limit, the mode switch and every failure path.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <Library/BoardDevicesLib.h>
#include "records/BootLog.h"
#include "Devices/I2c/I2cController.h"
#include "RecordTestSupport.h"

namespace rectest {
namespace {

using Entry = simtest::MemoryKvfs::Entry;

// This matches the timestamp that starts every entry; it is followed directly by "LINE:" with no
// separator.
const char *const kTimestamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

// LogFile uses the map's operator[], which inserts an empty file if none exists. Tests where
// absence matters call LogExists first.
class BiosLogTest : public RecordTest {
 protected:
  std::string &LogFile() { return kvfs->files[kBootLogPath]; }
  bool LogExists() { return kvfs->files.count(kBootLogPath) != 0; }
};

// An entry is the timestamp, "LINE:", the line number, ':' and the formatted message. No newline
// is added, so "no newline beef/42" runs straight into the next timestamp, and %x prints
// lower-case hex.
TEST_F(BiosLogTest, EntryIsTimestampLineAndMessage) {
  // The first call finds no file and creates it, printing the one console line checked below.
  BiosLog(LOG_SOURCE_BIOS_FUNC, 2599, "Read boot file %a failed!\n", "cfcard:/mcbzb.cc", 0);
  BiosLog(LOG_SOURCE_SYS, 7, "no newline %x/%d", 0xBEEFu, 42);
  BiosLog(LOG_SOURCE_SYS, 8, "next\n", 0, 0);
  std::regex expected(std::string("^") + kTimestamp + "LINE:2599:Read boot file cfcard:/mcbzb.cc failed!\n" +
                      kTimestamp + "LINE:7:no newline beef/42" + kTimestamp + "LINE:8:next\n$");
  EXPECT_TRUE(std::regex_match(LogFile(), expected)) << LogFile();
  EXPECT_EQ(kvfs->OpenHandles(), 0u);
  // Only the first entry had to create the file.
  EXPECT_EQ(Console(), "Open the file cfcard:/bioslog.log Fail, Create the File!\n");
}

// The timestamp comes from the board's clock. The last seconds digit is left open because the
// clock runs during the test.
TEST_F(BiosLogTest, EntryCarriesTheBoardsTime) {
  BiosLog(LOG_SOURCE_BIOS_FUNC, 12, "x\n", 0, 0);
  // A board without a directory starts its clock at 2026-01-01 00:00:00.
  EXPECT_TRUE(std::regex_match(LogFile(), std::regex("2026-01-01 00:00:0\\dLINE:12:x\n"))) << LogFile();
}

// With the I2C receive FIFO stuck, the clock read fails and zeroes the time. The entry is still
// written, stamped with zeros.
TEST_F(BiosLogTest, UnreadableClockStampsZeros) {
  board->i2c0->SetFault(sim::I2cController::Fault::StuckReceiveFifo);
  BOARD_RTC_TIME time;
  EXPECT_TRUE(EFI_ERROR(RtcReadTime(&time)));
  EXPECT_EQ(time.ucYear, 0);
  BiosLog(LOG_SOURCE_BIOS_FUNC, 12, "x\n", 0, 0);
  EXPECT_EQ(LogFile(), "0000-00-00 00:00:00LINE:12:x\n");
}

// Whether the 1100 bytes come as the format or as a %a argument, each entry, timestamp included,
// is cut to 1023 bytes. Two entries therefore make exactly 2046 bytes.
TEST_F(BiosLogTest, LongEntriesAreCutTo1023Bytes) {
  std::string message(1100, 'm');
  BiosLog(LOG_SOURCE_BIOS_FUNC, 1, message.c_str(), 0, 0);
  BiosLog(LOG_SOURCE_BIOS_FUNC, 2, "%a", message.c_str(), 0);
  ASSERT_EQ(LogFile().size(), 2u * 1023u);
  EXPECT_TRUE(std::regex_match(LogFile().substr(0, 1023), std::regex(std::string(kTimestamp) + "LINE:1:m+")));
  EXPECT_TRUE(std::regex_match(LogFile().substr(1023), std::regex(std::string(kTimestamp) + "LINE:2:m+")));
}

struct SizeCase {
  uint32_t size;
  bool restarted;
};

// The limit applies to the existing size. A file of exactly 0x400000 bytes is appended to. One
// byte more makes the writer print the 4M message and write the entry into a new file holding only
// that entry.
TEST_F(BiosLogTest, AFileLargerThan4MiBStartsAgain) {
  const SizeCase cases[] = {{0x3FFFFF, false}, {0x400000, false}, {0x400001, true}};
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.size);
    FreshBoard();
    LogFile() = std::string(c.size, 'o');
    BiosLog(LOG_SOURCE_BIOS_FUNC, 5, "entry\n", 0, 0);
    const std::string &file = LogFile();
    // For an appended file only the bytes after the old size are new; after a restart the whole
    // file is the entry.
    std::string added = c.restarted ? file : file.substr(c.size);
    EXPECT_TRUE(std::regex_match(added, std::regex(std::string(kTimestamp) + "LINE:5:entry\n"))) << added;
    if (!c.restarted) {
      EXPECT_EQ(file.compare(0, c.size, std::string(c.size, 'o')), 0);
    }
    EXPECT_EQ(Console(), c.restarted ? "The File size is 4M! \n" : "");
    EXPECT_EQ(kvfs->OpenHandles(), 0u);
  }
}

// Modes 0 and 1 return before the protocol is located, whether or not a kvfs is installed: no
// locate call, no file, no console text.
TEST_F(BiosLogTest, ModesZeroAndOneWriteNothing) {
  for (UINT32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    for (bool installed : {true, false}) {
      // The board is rebuilt, and a new memory kvfs is installed on it only when Installed is
      // true.
      board.reset();
      BoardTest::SetUp();
      kvfs = std::make_unique<simtest::MemoryKvfs>();
      if (installed) kvfs->Install(*board);
      gBiosLogMode = mode;
      BiosLog(LOG_SOURCE_BIOS_FUNC, 3, "quiet %a\n", "please", 0);
      EXPECT_EQ(board->core.LocateCount(gKvfsDriverProtocolGuid), 0u);
      EXPECT_FALSE(LogExists());
      EXPECT_EQ(Console(), "");
    }
  }
}

// A board rebuilt with no kvfs installed has no protocol to locate. The failure is printed, and
// BiosLog returns without writing.
TEST_F(BiosLogTest, WithoutTheProtocolTheLocateFailureIsPrinted) {
  board.reset();
  BoardTest::SetUp();
  BiosLog(LOG_SOURCE_BIOS_FUNC, 3, "lost\n", 0, 0);
  EXPECT_EQ(Console(), "LocateProtocol:gKvfsDriverProtocolGuid fail!\n");
}

// A failing entry of the file system: the console messages printed, and
// whether the entry still reaches the (new) file.
struct FailureCase {
  const char *name;
  uint32_t initialSize;  // ~0u: no file yet
  // The memory file system entries to fail, each with the number passed to Fail.
  std::vector<std::pair<Entry, unsigned>> failures;
  std::string console;
  bool entryWritten;
  bool handleLeft;  // the failing Close leaves the stand-in's handle open
};

// The cases follow the writer's path: open, create if absent, seek, delete and recreate a file
// over 4 MiB, write, close. A failing Close on its own still lets the entry reach the file; any
// other failing step drops it.
TEST_F(BiosLogTest, EveryFailureIsPrintedAndTheCallerGoesOn) {
  const std::string open = "Open the file cfcard:/bioslog.log Fail, Create the File!\n";
  const std::string createFail = "\nCreatekvfs:fail \"cfcard:/bioslog.log\".\n";
  const std::string full = "The File size is 4M! \n";
  const FailureCase cases[] = {
      {"open and create fail", 10, {{Entry::Open, 1}}, open + createFail, false, false},
      {"create of a missing file fails", ~0u, {{Entry::Create, 1}}, open + createFail, false, false},
      {"seek fails", 10, {{Entry::Seek, 1}}, "\nSeekKvfs:fail\n", false, false},
      {"seek and close fail", 10, {{Entry::Seek, 1}, {Entry::Close, 1}},
       "\nSeekKvfs:fail\nclose kvfs File failed!\n", false, true},
      {"close of a full file fails", 0x400001, {{Entry::Close, 1}},
       full + "[WriteFiletoKVFS:]close kvfs File failed!ret:ffffffff\n", true, true},
      {"delete of a full file fails", 0x400001, {{Entry::Delete, 1}},
       full + "Delete kvfs File failed!ret:ffffffff\n" + createFail, false, false},
      {"create after delete fails", 0x400001, {{Entry::Create, 1}}, full + createFail, false, false},
      {"write fails", 10, {{Entry::Write, 1}}, "\n write file failed!\n", false, false},
      {"final close fails", 10, {{Entry::Close, 1}}, "close kvfs File failed!\n", true, true},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    // ~0u leaves the file absent; any other size starts the file with that many 'o' bytes.
    if (c.initialSize != ~0u) LogFile() = std::string(c.initialSize, 'o');
    for (const auto &failure : c.failures) kvfs->Fail(failure.first, failure.second);
    BiosLog(LOG_SOURCE_BIOS_FUNC, 77, "entry\n", 0, 0);
    EXPECT_EQ(Console(), c.console);
    bool written = LogExists() && LogFile().find("LINE:77:entry\n") != std::string::npos;
    EXPECT_EQ(written, c.entryWritten);
    // Only the cases with a failing Close leave one handle open.
    EXPECT_EQ(kvfs->OpenHandles(), c.handleLeft ? 1u : 0u);
  }
}

// The logging convention: the mask bit gates both channels.
TEST_F(BiosLogTest, BootLogMacroTestsItsMaskBit) {
  // Only the error bit is set, so the progress-level call writes to neither the console nor the
  // log file.
  gBootDebugMask = BOOT_DEBUG_ERRORS;
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "hidden %d\n", 1, 0);
  EXPECT_EQ(Console(), "");
  EXPECT_FALSE(LogExists());
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "shown %a %d\n", "now", 2);
  // The macro passes its own line number as the entry's LINE value, so the expected number is the
  // line of the call above.
  int line = __LINE__ - 1;
  EXPECT_NE(Console().find("shown now 2\n"), std::string::npos);
  EXPECT_NE(LogFile().find("LINE:" + std::to_string(line) + ":shown now 2\n"), std::string::npos);
}

}  // namespace
}  // namespace rectest
