// bootsim's board directory and file commands under misuse: a busy board,
// mistyped directories, empty files and names the board cannot hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

RunResult RunBootsim(const std::string &args) { return simtest::RunProgram(BOOTSIM_PATH, args); }
RunResult RunBootsimWithErrors(const std::string &args) {
  return simtest::RunProgram("/bin/sh", std::string("-c '") + BOOTSIM_PATH + " " + args + " 2>&1'");
}

class BootsimStorageTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bootsim-storage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Board() const { return dir + "/board"; }
  std::string Local(const std::string &name, const std::string &content) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
    return dir + "/" + name;
  }
  std::string ReadLocal(const std::string &name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir;
};

TEST_F(BootsimStorageTest, ASecondCommandOnABusyBoardIsRefusedAndChangesNothing) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string in = Local("in.bin", "content");
  ASSERT_EQ(RunBootsim("put " + Board() + " " + in + " cfcard:/kept.bin").exitCode, 0);

  // Another command holds the board.
  int held = open(Board().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string commands[] = {
      "boot " + Board(),
      "apply " + Board() + " " + in,
      "put " + Board() + " " + in + " cfcard:/new.bin",
      "get " + Board() + " cfcard:/kept.bin " + dir + "/out.bin",
      "ls " + Board() + " cfcard:/",
      "rm " + Board() + " cfcard:/kept.bin",
      "health " + Board(),
      "net " + Board(),
  };
  for (const std::string &command : commands) {
    RunResult r = RunBootsimWithErrors(command);
    EXPECT_EQ(r.exitCode, 70) << command << "\n" << r.out;
    EXPECT_NE(r.out.find("bootsim: board " + Board() + " is busy: another bootsim command is using it"),
              std::string::npos)
        << command << "\n" << r.out;
  }
  close(held);

  RunResult listed = RunBootsim("ls " + Board() + " cfcard:/");
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, "         7  kept.bin\n") << "the refused commands left the card alone";
}

TEST_F(BootsimStorageTest, ConcurrentPutsEachFinishOrAreRefusedAndTheCardStaysWhole) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string big(3 << 20, 'b');
  std::string in = Local("in.bin", big);
  std::future<RunResult> runs[4];
  for (int i = 0; i < 4; i++) {
    std::string args = "put " + Board() + " " + in + " cfcard:/f" + std::to_string(i) + ".bin";
    runs[i] = std::async(std::launch::async, [args] { return RunBootsim(args); });
  }
  int stored = 0;
  for (int i = 0; i < 4; i++) {
    RunResult r = runs[i].get();
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 70) << r.exitCode;
    if (r.exitCode != 0) continue;
    stored++;
    std::string name = "f" + std::to_string(i) + ".bin";
    ASSERT_EQ(RunBootsim("get " + Board() + " cfcard:/" + name + " " + dir + "/" + name).exitCode, 0);
    EXPECT_TRUE(ReadLocal(name) == big) << name;
  }
  EXPECT_GE(stored, 1);
  RunResult health = RunBootsim("health " + Board());
  EXPECT_EQ(health.exitCode, 0) << health.out;
}

TEST_F(BootsimStorageTest, BootAndApplyMakeOnlyTheBoardDirectoryNeverItsParents) {
  std::string typo = dir + "/no/such/board";
  for (const std::string &command : {"boot " + typo, "apply " + typo + " " + Local("p.cc", "x")}) {
    RunResult r = RunBootsimWithErrors(command);
    EXPECT_EQ(r.exitCode, 70) << command;
    EXPECT_NE(r.out.find("its parent " + dir + "/no/such does not exist"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));

  RunResult fresh = RunBootsimWithErrors("boot " + Board());
  EXPECT_NE(fresh.out.find("bootsim: creating a fresh board in " + Board() + "\n"), std::string::npos) << fresh.out;
  RunResult again = RunBootsimWithErrors("boot " + Board());
  EXPECT_EQ(again.out.find("creating a fresh board"), std::string::npos) << again.out;
}

TEST_F(BootsimStorageTest, EmptyFilesComeBackEmptyFromEveryDevice) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string empty = Local("empty.bin", "");
  for (const char *path : {"cfcard:/empty.bin", "ofs1:/empty.bin"}) {
    ASSERT_EQ(RunBootsim("put " + Board() + " " + empty + " " + path).exitCode, 0) << path;
    Local("out.bin", "old content");
    EXPECT_EQ(RunBootsim("get " + Board() + " " + path + " " + dir + "/out.bin").exitCode, 0) << path;
    EXPECT_EQ(ReadLocal("out.bin"), "") << path;
  }
}

// "ofs1:/" and a 249-character name fill the 255 characters of a path;
// a longer name once was cut to the same 249 characters.
TEST_F(BootsimStorageTest, Ofs1NamesTooLongForAPathAreRefusedNotCut) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string longest(249, 'n');
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("a", "first") + " ofs1:/" + longest).exitCode, 0);
  for (size_t extra : {1u, 3u}) {
    RunResult r = RunBootsim("put " + Board() + " " + Local("b", "second") + " ofs1:/" + longest +
                             std::string(extra, 'x'));
    EXPECT_EQ(r.exitCode, 1) << extra;
  }
  ASSERT_EQ(RunBootsim("get " + Board() + " ofs1:/" + longest + " " + dir + "/out").exitCode, 0);
  EXPECT_EQ(ReadLocal("out"), "first") << "the longer name overwrote another file";
}

// Board files the models cannot use end every command with one line naming
// the file and the reason, exit 70, and the file as it was.
TEST_F(BootsimStorageTest, DamagedBoardFilesAreReportedAndLeftAsTheyAre) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("in.bin", "x") + " cfcard:/a").exitCode, 0);
  const std::string nand = Board() + "/nand.img";
  const std::string flash = Board() + "/bootflash.bin";
  const uintmax_t nandSize = std::filesystem::file_size(nand);
  std::string nandImage;
  {
    std::ifstream in(nand, std::ios::binary);
    nandImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  struct Case {
    const char *name;
    std::string file;
    std::function<void(const std::string &)> damage;
    const char *reason;
  } const cases[] = {
      {"FlashOfTheWrongSize", flash, [](const std::string &f) { std::ofstream(f, std::ios::binary) << std::string(1000, '\xFF'); },
       "is not a 16 MiB flash image"},
      {"CardImageCutToNothing", nand, [](const std::string &f) { std::filesystem::resize_file(f, 0); },
       "remove it to start with an erased card"},
      {"CardImageCutToItsHeader", nand, [](const std::string &f) { std::filesystem::resize_file(f, 4096); },
       "remove it to start with an erased card"},
      {"CardImageWithAGarbageHeader", nand,
       [](const std::string &f) {
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         io.write("garbage!", 8);
       },
       "is not a NAND image"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(flash);
    {
      std::ofstream(nand, std::ios::binary | std::ios::trunc) << nandImage;
    }
    c.damage(c.file);
    uintmax_t damagedSize = std::filesystem::file_size(c.file);
    for (const std::string &command : {"ls " + Board() + " cfcard:/", "boot " + Board()}) {
      RunResult r = RunBootsimWithErrors(command);
      EXPECT_EQ(r.exitCode, 70) << command << "\n" << r.out;
      EXPECT_NE(r.out.find(c.file), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
      EXPECT_EQ(std::filesystem::file_size(c.file), damagedSize) << "the damaged file was changed";
    }
  }
  EXPECT_EQ(nandSize, nandImage.size());
}

TEST_F(BootsimStorageTest, PutOfALocalDirectoryIsALocalFileError) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::filesystem::create_directory(dir + "/folder");
  RunResult r = RunBootsimWithErrors("put " + Board() + " " + dir + "/folder cfcard:/folder");
  EXPECT_EQ(r.exitCode, 74) << r.out;
  EXPECT_NE(r.out.find("it is a directory"), std::string::npos) << r.out;
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/").out, "") << "nothing was stored";
}

}  // namespace
