// The startup file search on the card and ofs1, and the backup of the
// newest card package on ofs1, on a board with real kvfs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BootFlowTestSupport.h"

#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>

#include "boot/BootFlow.h"

namespace boottest {
namespace {

PackageRecipe Seeded(uint32_t seed) {
  PackageRecipe recipe;
  recipe.seed = seed;
  return recipe;
}

std::string Dirs(const std::string &component, unsigned count) {
  std::string path;
  for (unsigned i = 0; i < count; ++i) path += component + "/";
  return path;
}

struct SearchCase {
  const char *name;
  std::vector<std::string> packages;  // written in this order, each newer
  std::string found;                   // what the card search takes
};

const SearchCase mSearchCases[] = {
    {"NewestAnywhereInTheTreeWins", {"cfcard:/a.cc", "cfcard:/pkg/b.cc", "cfcard:/c.CC"}, "cfcard:/c.CC"},
    // A directory path of 62 characters: its subdirectory's path would be
    // cut back to the directory itself.
    {"EntriesWhosePathWouldPassSixtyThreeCharactersAreSkipped",
     {"cfcard:/v1.cc", "cfcard:/" + std::string(54, 'd') + "/x/deep.cc"},
     "cfcard:/v1.cc"},
    {"ADirectoryChainDeeperThanTheBoundIsNotDescended",
     {"cfcard:/v1.cc", "cfcard:/" + Dirs("a", SEARCH_MAX_DEPTH + 2) + "deep.cc"},
     "cfcard:/v1.cc"},
    {"PackagesWithinTheDepthBoundAreFound", {"cfcard:/v1.cc", "cfcard:/" + Dirs("a", 8) + "deep.cc"},
     "cfcard:/" + Dirs("a", 8) + "deep.cc"},
};

void PrintTo(const SearchCase &c, std::ostream *out) { *out << c.name; }

class CardSearch : public BootFlowTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(CardSearch, TakesTheNewestUsablePackage) {
  StoreRecord(RecordNaming("ofs1:/none.cc"));
  uint32_t seed = 1;
  for (const std::string &path : GetParam().packages) Put(path, BuildPackage(Seeded(seed++)));
  INT32 result = -2;
  Run([&] { result = SearchBoot("cfcard:"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(Record().stWorkingBootFile.szStartupFile), GetParam().found) << Console();
}

INSTANTIATE_TEST_SUITE_P(StartupFileSearch, CardSearch, testing::ValuesIn(mSearchCases),
                         [](const testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

class BackupPackageTest : public BootFlowTest {
 protected:
  std::vector<std::string> Ofs1Packages() {
    std::vector<std::string> names;
    Run([&] {
      DirStream *stream = nullptr;
      ASSERT_EQ(DirOpen("ofs1:", &stream), 0);
      CHAR8 name[DIR_STREAM_NAME_SIZE + 1] = {};
      while (DirRead(stream, name) == 0) {
        if (std::string(name) != "." && std::string(name) != "..") names.push_back(name);
      }
      DirClose(stream);
    });
    return names;
  }
  Bytes Read(const std::string &path) {
    Bytes bytes(BuildPackage(PackageRecipe()).size() * 2);
    UINT32 size = 0;
    Run([&] { FileReadAll(path.c_str(), bytes.data(), UINT32(bytes.size()), &size); });
    bytes.resize(size);
    return bytes;
  }
};

TEST_F(BackupPackageTest, TheNewestCardPackageReplacesEveryOfs1Package) {
  Put("ofs1:/old1.cc", BuildPackage(Seeded(1)));
  Put("ofs1:/old2.cc", BuildPackage(Seeded(2)));
  Put("cfcard:/new.cc", BuildPackage(Seeded(3)));
  INT32 result = -2;
  Run([&] { result = BackupPackageToOfs1(); });
  EXPECT_EQ(result, 0) << Console();
  EXPECT_EQ(Ofs1Packages(), std::vector<std::string>{"new.cc"});
  EXPECT_EQ(Read("ofs1:/new.cc"), BuildPackage(Seeded(3)));
}

// The copy cannot be made (ofs1 has no such directory): the old backups stay.
TEST_F(BackupPackageTest, AFailedCopyLeavesTheOldBackupsInPlace) {
  Put("ofs1:/old1.cc", BuildPackage(Seeded(1)));
  Put("cfcard:/pkg/new.cc", BuildPackage(Seeded(3)));
  INT32 result = -2;
  Run([&] { result = BackupPackageToOfs1(); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(Console().find("\n\rBackup fail!\r\n"), std::string::npos);
  EXPECT_EQ(Ofs1Packages(), std::vector<std::string>{"old1.cc"});
}

TEST_F(BackupPackageTest, FilecopyCopiesTheWholeFileAndRefusesAMissingSource) {
  Bytes package = BuildPackage(Seeded(4));
  Put("cfcard:/a.cc", package);
  INT32 copied = -2, missing = -2;
  Run([&] {
    copied = filecopy("cfcard:/a.cc", "ofs1:/a.cc");
    missing = filecopy("cfcard:/none.cc", "ofs1:/none.cc");
  });
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(Read("ofs1:/a.cc"), package);
  EXPECT_EQ(missing, -1);
}

// A file on ofs1 of the given length that takes no room on the host: its
// bytes are zero, which is enough for the length checks that come first.
void PutSparseOfs1File(const std::string &dir, const std::string &name, uint64_t length) {
  std::string path = dir + "/ofs1/" + name;
  std::ofstream(path, std::ios::binary).flush();
  std::filesystem::resize_file(path, length);
}

// Lengths around the package window and the image load area: nothing is
// streamed or copied past the memory meant for it.
TEST_F(BackupPackageTest, FilesLongerThanTheirMemoryAreRefusedBeforeAnyRead) {
  PutSparseOfs1File(dir, "big.cc", uint64_t(PACKAGE_BUFFER_SIZE) + 1);
  PutSparseOfs1File(dir, "huge.cc", uint64_t(OS_IMAGE_MAX_LENGTH));
  INT32 streamed = 0, copied = 0;
  Run([&] {
    INT32 kind = 0;
    INT32 descriptor = FileOpen(&kind, "ofs1:/big.cc", FS_O_RDWR, 0);
    ASSERT_NE(descriptor, -1);
    streamed = ReadBootFileFromHd(descriptor, PACKAGE_BUFFER_ADDRESS, kind);
    FileClose(kind, descriptor);
    copied = filecopy("ofs1:/huge.cc", "ofs1:/copy.cc");
  });
  EXPECT_EQ(streamed, -1);
  EXPECT_TRUE(ConsoleHas("The package of 8000001 bytes does not fit the package buffer!")) << Console();
  EXPECT_NE(copied, 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/ofs1/copy.cc"));
}

}  // namespace
}  // namespace boottest
