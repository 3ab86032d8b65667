// The package file check: a package is usable only when the file is exactly
// as long as its main header says, and every refusal leaves the startup
// error the operating system reports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Library/BootupCC/package/PackageBuilder.h"
#include "Library/BootupCC/package/PackageTestFixture.h"
#include "Support/MemoryKvfs.h"

namespace pkgtest {
namespace {

// Each test gets an in-memory file system installed on the board and a package of two members.
class PackageFileCheckTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    kvfs = std::make_unique<simtest::MemoryKvfs>();
    kvfs->Install(*board);
    package = BuildPackage({{kRpsId, Body(3000)}, {kBaseBiosId, Body(700, 9)}});
  }
  std::string PackageText() const { return std::string(package.bytes.begin(), package.bytes.end()); }

  std::unique_ptr<simtest::MemoryKvfs> kvfs;
  Package package;
};

TEST_F(PackageFileCheckTest, OnlyAFileOfTheHeadersLengthIsUsable) {
  const std::string whole = PackageText();
  const uint32_t expected = package.Length();
  const auto lengthLine = [&](uint32_t real) {
    return Format("\r\n The count length is 0x%x ; The real length is 0x%x!", expected, real);
  };
  // Error 3 marks a length mismatch and error 4 a header that could not be read. Byte counts print
  // in hex, so the 100-byte cut shows as 64 and the 0x1824-byte header as 1824.
  const struct {
    const char *name;
    std::string content;
    int result;
    uint8_t error;
    std::string console;
  } cases[] = {
      {"exact", whole, 0, 0, ""},
      {"one byte more", whole + "x", -1, 3, lengthLine(expected + 1)},
      {"one byte less", whole.substr(0, whole.size() - 1), -1, 3, lengthLine(expected - 1)},
      {"header only", whole.substr(0, kMainHeaderSize), -1, 3, lengthLine(kMainHeaderSize)},
      {"shorter than the header", whole.substr(0, 100), -1, 4,
       "Read file header ERROR[ulBinBytes=64,LOAD_FILE_HEADER_S = 1824]!"},
      {"empty file", "", -1, 4, "Read file header ERROR[ulBinBytes=0,LOAD_FILE_HEADER_S = 1824]!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroes slot 0 so that each case's recorded error starts from 0.
    std::memset(SearchSlot(0), 0, 64);
    ClearConsole();
    kvfs->files["cfcard:/pkg/os.cc"] = c.content;
    EXPECT_EQ(BSP_FileCheck("cfcard:/pkg/os.cc"), c.result);
    EXPECT_EQ(RecordedError(), c.error);
    EXPECT_NE(Console().find(c.console), std::string::npos) << Console();
    // The length message must appear exactly when error 3 is recorded, and in no other case.
    EXPECT_EQ(Console().find("The file length is ERROR!") != std::string::npos, c.error == 3);
    // Every path, failing or not, must leave no file open.
    EXPECT_EQ(kvfs->OpenHandles(), 0u);
  }
}

TEST_F(PackageFileCheckTest, MainHeaderLandsInThePackageBuffer) {
  kvfs->files["cfcard:/os.cc"] = PackageText();
  ASSERT_EQ(BSP_FileCheck("cfcard:/os.cc"), 0);
  EXPECT_EQ(std::memcmp(board->memory.Map(PACKAGE_BUFFER_ADDRESS, kMainHeaderSize), package.Data(), kMainHeaderSize),
            0);
  EXPECT_NE(Console().find(Format("\r\nlength = %x", package.Length())), std::string::npos);
}

// A crafted slot length of 0xFFFFFFFF makes the 32-bit sum one less than
// the real sum: a file one byte short would match if the lengths wrapped.
TEST_F(PackageFileCheckTest, LengthsThatWrapAround32BitsDoNotMatch) {
  Package crafted = package;
  crafted.SetSlot(254, 0x0D000001, 0, 0xFFFFFFFFu);
  kvfs->files["cfcard:/os.cc"] = std::string(crafted.bytes.begin(), crafted.bytes.end() - 1);
  EXPECT_EQ(BSP_FileCheck("cfcard:/os.cc"), -1);
  EXPECT_EQ(RecordedError(), 3);
}

TEST_F(PackageFileCheckTest, PathsThatCannotNameAPackage) {
  // A null path records no error (0), while an empty name below records 4.
  EXPECT_EQ(BSP_FileCheck(nullptr), -1);
  EXPECT_NE(Console().find("\n The file path is error\n"), std::string::npos);
  EXPECT_EQ(RecordedError(), 0);

  EXPECT_EQ(BSP_FileCheck(""), -1);
  EXPECT_NE(Console().find("\nThe file name is ERROR!\n"), std::string::npos);
  EXPECT_EQ(RecordedError(), 4);

  // Cleared again, so the 0 below shows that a missing file records nothing, rather than that the
  // earlier 4 was kept.
  std::memset(SearchSlot(0), 0, 64);
  EXPECT_EQ(BSP_FileCheck("cfcard:/missing.cc"), -1);
  EXPECT_NE(Console().find("\r\nOpen file UP_ERROR!\n"), std::string::npos);
  EXPECT_EQ(RecordedError(), 0);
  EXPECT_EQ(kvfs->OpenHandles(), 0u);
}

TEST_F(PackageFileCheckTest, PathIsTakenUpTo63Characters) {
  std::string stored = "cfcard:/" + std::string(55, 'p');  // 63 characters
  ASSERT_EQ(stored.size(), 63u);
  kvfs->files[stored] = PackageText();
  // The request is 66 characters long yet finds the 63-character file, so only its first 63
  // characters are used to open it.
  EXPECT_EQ(BSP_FileCheck((stored + ".cc").c_str()), 0);
}

TEST_F(PackageFileCheckTest, FailingSecondOpenOrSeekRefusesThePackage) {
  kvfs->files["cfcard:/os.cc"] = PackageText();
  // The second seek is made to fail; the check must still refuse the package and close its handle.
  kvfs->Fail(simtest::MemoryKvfs::Entry::Seek, 2);
  EXPECT_EQ(BSP_FileCheck("cfcard:/os.cc"), -1);
  EXPECT_NE(Console().find("SeekKvfs:fail .\n"), std::string::npos);
  EXPECT_EQ(kvfs->OpenHandles(), 0u);
}

}  // namespace
}  // namespace pkgtest
