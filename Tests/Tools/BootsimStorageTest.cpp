// bootsim's board directory and file commands under misuse: a busy board,
// mistyped directories, empty files and names the board cannot hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>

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
    return simtest::ReadWholeFile(dir + "/" + name);
  }

  std::string dir;
};

TEST_F(BootsimStorageTest, ACommandOnABoardBusyPastTheWaitIsRefusedAndChangesNothing) {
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
  // A short wait: the refusal, not the waiting, is tested here.
  setenv("BOOTSIM_LOCK_WAIT", "0.2", 1);
  for (const std::string &command : commands) {
    RunResult r = RunBootsimWithErrors(command);
    EXPECT_EQ(r.exitCode, 70) << command << "\n" << r.out;
    EXPECT_NE(r.out.find("bootsim: board " + Board() + " is busy: another bootsim command is using it"),
              std::string::npos)
        << command << "\n" << r.out;
  }
  close(held);
  unsetenv("BOOTSIM_LOCK_WAIT");

  RunResult listed = RunBootsim("ls " + Board() + " cfcard:/");
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, "         7  kept.bin\n") << "the refused commands left the card alone";
}

TEST_F(BootsimStorageTest, ACommandOnABusyBoardWaitsForItAndRunsOnceItIsFree) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string in = Local("in.bin", "content");
  // Not inherited by the command: its copy would keep the lock.
  int held = open(Board().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  auto put = std::async(std::launch::async,
                        [&] { return RunBootsimWithErrors("put " + Board() + " " + in + " cfcard:/waited.bin"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  close(held);  // the other command ends
  RunResult r = put.get();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("bootsim: waiting for board " + Board() + ": another bootsim command is using it"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/").out, "         7  waited.bin\n");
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

TEST_F(BootsimStorageTest, ALargePutShowsOneUpdatingLineOnATerminalAndNothingElsewhere) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string big(16 << 20, 'p');
  std::string in = Local("big.bin", big);
  RunResult piped = RunBootsimWithErrors("put " + Board() + " " + in + " cfcard:/piped.bin");
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.out, "") << "no progress into a pipe or a log";

  // On a terminal (script gives the command one): the line is redrawn in
  // place and erased at the end. It shows from the first tick, however
  // quick this build's put is.
  RunResult shown = simtest::RunProgram("script", "-qec 'BOOTSIM_PROGRESS_AFTER_MS=0 " + std::string(BOOTSIM_PATH) +
                                                      " put " + Board() + " " + in + " cfcard:/shown.bin' /dev/null");
  EXPECT_EQ(shown.exitCode, 0) << shown.out;
  EXPECT_NE(shown.out.find("\r\033[Kbootsim: put cfcard:/shown.bin: "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" MiB, board time "), std::string::npos);
  EXPECT_EQ(shown.out.find('\n'), std::string::npos) << "one line, redrawn";
  ASSERT_GE(shown.out.size(), 4u);
  EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\033[K") << "erased at the end";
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
    EXPECT_EQ(r.exitCode, 64) << extra;  // the firmware refuses it too: IoSystemTest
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
  std::string nandImage = simtest::ReadWholeFile(nand);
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

// A name the card would change or refuse halfway is refused before the board
// powers on, with the rule it breaks.
TEST_F(BootsimStorageTest, NamesTheBoardCannotHoldAreRefusedWithTheirRule) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string in = Local("in.bin", "x");
  struct {
    std::string path;
    const char *rule;
  } const cases[] = {
      {"cfcard:/a.", "ends in a dot or a space"},
      {"cfcard:/a ", "ends in a dot or a space"},
      {"cfcard:/a*b", "the character *"},
      {"cfcard:/a?b", "the character ?"},
      {"cfcard:/...", "only dots and spaces"},
      {"cfcard:/" + std::string(100, 'n'), "names on cfcard: have at most 99"},
      {"cfcard:/pkg/", "names a directory"},
      {"ofs1:/../escape", "give every directory by name"},
      {"ofs1:/" + std::string(250, 'n'), "board paths have at most 255"},
      {"ofs1:/" + std::string(240, 'n') + "/x", "leaves no room for put's temporary file .bootsim-put.tmp"},
      {"cfcard:/d/.bootsim-put.tmp", ".bootsim-put.tmp is the name put writes to"},
  };
  for (const auto &c : cases) {
    RunResult r = RunBootsimWithErrors("put " + Board() + " " + in + " \"" + c.path + "\"");
    EXPECT_EQ(r.exitCode, 64) << c.path;
    EXPECT_NE(r.out.find(c.rule), std::string::npos) << c.path << "\n" << r.out;
  }
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/").out, "");
  // The longest card name is stored and listed whole.
  std::string longest(99, 'n');
  ASSERT_EQ(RunBootsim("put " + Board() + " " + in + " cfcard:/" + longest).exitCode, 0);
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/").out, "         1  " + longest + "\n");

  RunResult deep = RunBootsimWithErrors("put " + Board() + " " + in + " cfcard:/pkg/" + std::string(60, 'p') + ".cc");
  EXPECT_EQ(deep.exitCode, 0);
  EXPECT_NE(deep.out.find("bootsim: warning: cfcard:/pkg/"), std::string::npos) << deep.out;
  EXPECT_NE(deep.out.find("the boot record holds at most 63"), std::string::npos) << deep.out;
}

// Directories behave alike on both devices: put never replaces one, rm
// removes an empty one and refuses a full one, ls of a file says so.
TEST_F(BootsimStorageTest, DirectoriesBehaveAlikeOnBothDevices) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::string in = Local("in.bin", "x");
  for (const std::string device : {"cfcard:", "ofs1:"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(RunBootsim("put " + Board() + " " + in + " " + device + "/d/f").exitCode, 0);
    RunResult r = RunBootsimWithErrors("put " + Board() + " " + in + " " + device + "/d");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(device + "/d is a directory; put never replaces a directory"), std::string::npos) << r.out;
    r = RunBootsimWithErrors("rm " + Board() + " " + device + "/d");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(device + "/d is a directory that is not empty"), std::string::npos) << r.out;
    r = RunBootsimWithErrors("ls " + Board() + " " + device + "/d/f");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(device + "/d/f is a file, not a directory"), std::string::npos) << r.out;

    ASSERT_EQ(RunBootsim("rm " + Board() + " " + device + "/d/f").exitCode, 0);
    r = RunBootsimWithErrors("put " + Board() + " " + in + " " + device + "/d");
    EXPECT_EQ(r.exitCode, 1) << "an empty directory is not replaced either";
    EXPECT_EQ(RunBootsim("rm " + Board() + " " + device + "/d").exitCode, 0);
    EXPECT_EQ(RunBootsim("ls " + Board() + " " + device + "/").out, "");
    r = RunBootsimWithErrors("rm " + Board() + " " + device + "/d");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(device + "/d: no such file or directory"), std::string::npos) << r.out;
  }
}

TEST_F(BootsimStorageTest, AFullCardIsNamedAndLeavesNoCutShortFile) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  {
    std::ofstream settings(Board() + "/board.txt", std::ios::app);
    settings << "nand_chip = 0xF2\n";  // the 64 MiB card
  }
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("small", "kept") + " cfcard:/small").exitCode, 0);
  std::string big(70 << 20, 'b');
  RunResult r = RunBootsimWithErrors("put " + Board() + " " + Local("big", big) + " cfcard:/big");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("bootsim: writing cfcard:/big failed: the card is full ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the incomplete file was removed"), std::string::npos) << r.out;
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/").out, "         4  small\n");
  EXPECT_EQ(RunBootsim("health " + Board()).exitCode, 0);
}

// bootsim with args, sent Signal after Delay: its exit status, or -1 when
// the signal killed it (SIGKILL, or SIGINT before bootsim set up anything).
int RunAndInterrupt(const std::string &args, std::chrono::milliseconds delay, int signal = SIGINT) {
  return simtest::RunProgramAndSignal(BOOTSIM_PATH, args, delay, signal);
}

// Ctrl-C at a random moment of a put: the command stops cleanly, the file
// being written is whole or absent, every other file is intact.
TEST_F(BootsimStorageTest, APutInterruptedAtAnyMomentLeavesEveryOtherFileIntactAndItsOwnWholeOrAbsent) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  std::map<std::string, std::string> kept;
  for (const char *name : {"a", "b", "c"}) {
    kept[name] = std::string(100000, name[0]);
    ASSERT_EQ(RunBootsim("put " + Board() + " " + Local(name, kept[name]) + " cfcard:/" + name).exitCode, 0);
  }
  std::string big(6 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
  std::string bigFile = Local("big", big);

  std::mt19937 random(12);
  int stopped = 0;
  for (int round = 0; round < 8; round++) {
    std::string name = "n" + std::to_string(round);
    auto delay = std::chrono::milliseconds(random() % 700);
    int status = RunAndInterrupt("put " + Board() + " " + bigFile + " cfcard:/" + name, delay);
    SCOPED_TRACE(name + " after " + std::to_string(delay.count()) + " ms, status " + std::to_string(status));
    EXPECT_TRUE(status == 0 || status == 130 || status == -1);
    if (status == 130) stopped++;
    RunResult got = RunBootsim("get " + Board() + " cfcard:/" + name + " " + dir + "/out");
    if (status == 0) {
      EXPECT_EQ(got.exitCode, 0);
      EXPECT_TRUE(ReadLocal("out") == big) << "a finished put left its file changed";
    } else {
      EXPECT_EQ(got.exitCode, 1) << "an interrupted put left a file behind";
    }
  }
  for (const auto &[name, content] : kept) {
    ASSERT_EQ(RunBootsim("get " + Board() + " cfcard:/" + name + " " + dir + "/out").exitCode, 0) << name;
    EXPECT_TRUE(ReadLocal("out") == content) << name;
  }
  EXPECT_EQ(RunBootsim("health " + Board()).exitCode, 0);
  RecordProperty("stopped_by_ctrl_c", stopped);
}

// Starts a put of File to Path and sends it Signal once it has written
// After bytes: the card image's allocated bytes (cfcard:) or the size of
// put's temporary (ofs1:) say how far it got, whatever the speed of the
// build. Its exit status, or -1 when the signal killed it.
int PutAndSignalWhileItWrites(const std::string &board, const std::string &file, const std::string &path,
                              int signal, uint64_t after) {
  const bool card = path.rfind("cfcard:", 0) == 0;
  auto written = [&] {
    struct stat st {};
    if (card) return ::stat((board + "/nand.img").c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
    std::string temporary = board + "/ofs1/" + path.substr(6, path.rfind('/') - 5) + ".bootsim-put.tmp";
    return ::stat(temporary.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  };
  const uint64_t before = written();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(BOOTSIM_PATH, BOOTSIM_PATH, "put", board.c_str(), file.c_str(), path.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (written() >= before + after) {
      kill(child, signal);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A put killed halfway (as a power cut stops it): true when it left its
// temporary on the card.
bool KillAPutWhileItWrites(const std::string &board, const std::string &file, const std::string &path) {
  PutAndSignalWhileItWrites(board, file, path, SIGKILL, 4 << 20);
  std::string directory = path.substr(0, path.rfind('/') + 1);
  return RunBootsim("ls " + board + " " + directory).out.find(".bootsim-put.tmp") != std::string::npos;
}

// Each put of the sanitizer build takes several times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kInterruptRounds = 2;
#else
constexpr int kInterruptRounds = 4;
#endif

// A put over an existing file that fails for a full card or is stopped by
// Ctrl-C leaves the old file whole and nothing beside it: ls and health
// show only it, on either device. (The put once deleted the old file first
// and left a prefix of the new one.)
TEST_F(BootsimStorageTest, APutOverAFileThatFailsOrIsInterruptedLeavesTheOldFileAndNothingElse) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  {
    std::ofstream settings(Board() + "/board.txt", std::ios::app);
    settings << "nand_chip = 0xF2\n";  // the 64 MiB card
  }
  const std::string old(5000, 'o');
  const std::string oldFile = Local("old", old);
  for (const char *path : {"cfcard:/dir/f", "ofs1:/dir/f"}) {
    ASSERT_EQ(RunBootsim("put " + Board() + " " + oldFile + " " + path).exitCode, 0);
  }
  auto expectOnlyTheOldFile = [&](const std::string &device) {
    RunResult got = RunBootsim("get " + Board() + " " + device + "/dir/f " + dir + "/out");
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_TRUE(ReadLocal("out") == old) << "the old file did not survive";
    EXPECT_EQ(RunBootsim("ls " + Board() + " " + device + "/dir").out, "      5000  f\n");
  };

  const std::string tooBig = Local("big", std::string(70 << 20, 'b'));
  RunResult full = RunBootsimWithErrors("put " + Board() + " " + tooBig + " cfcard:/dir/f");
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.out.find("bootsim: writing cfcard:/dir/f failed: the card is full ("), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("the incomplete file was removed and cfcard:/dir/f is as it was"), std::string::npos)
      << full.out;
  expectOnlyTheOldFile("cfcard:");

  std::string big(20 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
  const std::string bigFile = Local("big", big);
  std::mt19937 random(7);
  int stopped = 0;
  for (int round = 0; round < kInterruptRounds; round++) {
    const std::string device = round % 2 == 0 ? "cfcard:" : "ofs1:";
    const uint64_t after = (1 << 20) + random() % (12 << 20);
    int status = PutAndSignalWhileItWrites(Board(), bigFile, device + "/dir/f", SIGINT, after);
    SCOPED_TRACE(device + " after " + std::to_string(after) + " bytes, status " + std::to_string(status));
    EXPECT_TRUE(status == 0 || status == 130 || status == -1);
    if (status == 0) {
      // It finished first: the file is the new one, whole. Back to the old.
      ASSERT_EQ(RunBootsim("get " + Board() + " " + device + "/dir/f " + dir + "/out").exitCode, 0);
      EXPECT_TRUE(ReadLocal("out") == big);
      ASSERT_EQ(RunBootsim("put " + Board() + " " + oldFile + " " + device + "/dir/f").exitCode, 0);
    }
    if (status == 130) stopped++;
    expectOnlyTheOldFile(device);
  }
  EXPECT_EQ(stopped, kInterruptRounds) << "a put was not stopped halfway";
  RunResult health = RunBootsim("health " + Board());
  EXPECT_EQ(health.exitCode, 0) << health.out;
  EXPECT_NE(health.out.find("      5000  cfcard:/dir/f  ok\nbootsim: health=ok files=1 "), std::string::npos)
      << health.out;
}

// What a killed put leaves is its temporary: the old file is whole, ls
// shows the temporary, health names it, and the next put into the
// directory replaces it.
TEST_F(BootsimStorageTest, AKilledPutLeavesOnlyItsTemporaryWhichTheNextPutReplaces) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  const std::string old(5000, 'o');
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("old", old) + " cfcard:/d/f").exitCode, 0);
  ASSERT_TRUE(KillAPutWhileItWrites(Board(), Local("big", std::string(40 << 20, 'b')), "cfcard:/d/f"));

  ASSERT_EQ(RunBootsim("get " + Board() + " cfcard:/d/f " + dir + "/out").exitCode, 0);
  EXPECT_TRUE(ReadLocal("out") == old);
  RunResult health = RunBootsim("health " + Board());
  EXPECT_EQ(health.exitCode, 0) << health.out;
  EXPECT_NE(health.out.find("cfcard:/d/.bootsim-put.tmp: left by an interrupted put; the next put into cfcard:/d/ "
                            "replaces it\n"),
            std::string::npos)
      << health.out;
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("g", "new") + " cfcard:/d/g").exitCode, 0);
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/d").out, "      5000  f\n         3  g\n");
}

// health, ls and get on a damaged card change nothing, however often they
// run, and health says the same each time (it once deleted unreadable files
// and retired blocks, and the next health said ok); --repair mends, says
// what it changed, and leaves nothing pending.
TEST_F(BootsimStorageTest, HealthOnADamagedCardIsReadOnlyAndRepairSaysWhatItChanged) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  {
    std::ofstream settings(Board() + "/board.txt", std::ios::app);
    settings << "nand_chip = 0xF2\n";  // the 64 MiB card: a small image to compare
  }
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("hurt", std::string(20000, 'Q')) + " cfcard:/hurt").exitCode, 0);
  ASSERT_EQ(RunBootsim("put " + Board() + " " + Local("keep", "kept") + " cfcard:/keep").exitCode, 0);
  const std::string nand = Board() + "/nand.img";
  auto image = [&] { return simtest::ReadWholeFile(nand); };
  {
    // The image holds the pages inverted (an erased byte reads 0) after a
    // 4 KiB header: magic, then version, page size, spare size, pages per
    // block, blocks.
    std::string bytes = image();
    uint32_t geometry[5];
    std::memcpy(geometry, bytes.data() + 8, sizeof(geometry));
    const size_t raw = geometry[1] + geometry[2];
    const size_t blockBytes = raw * geometry[3];
    // Bits beyond the ECC's reach in a page of hurt.
    size_t page = bytes.find(std::string(2048, char('Q' ^ 0xFF)));
    ASSERT_NE(page, std::string::npos);
    for (size_t k = 0; k < 64; k++) bytes[page + k * 31] ^= 0x11;
    // The last erased block loses its erase record (an erase cut short).
    for (size_t b = geometry[4]; b-- > 0;) {
      size_t at = 4096 + b * blockBytes;
      bool recorded = bytes.compare(at, 4, "\x5A\x5A\x5A\x5A") == 0;
      bool erased = bytes.find_first_not_of('\0', at + raw) >= at + 2 * raw;
      if (!recorded || !erased) continue;
      std::fill(bytes.begin() + at, bytes.begin() + at + raw, '\0');
      break;
    }
    std::ofstream(nand, std::ios::binary | std::ios::trunc) << bytes;
  }
  const std::string damaged = image();

  RunResult first = RunBootsim("health " + Board());
  EXPECT_EQ(first.exitCode, 1);
  for (const char *expected : {"  cfcard:/hurt  READ FAILED", " is damaged\n", "         4  cfcard:/keep  ok\n",
                               "pending repair: 1 block without its erase record to erase again"}) {
    EXPECT_NE(first.out.find(expected), std::string::npos) << expected << "\n" << first.out;
  }
  EXPECT_EQ(RunBootsim("ls " + Board() + " cfcard:/").out, "     20000  hurt\n         4  keep\n");
  EXPECT_EQ(RunBootsim("get " + Board() + " cfcard:/keep " + dir + "/out").exitCode, 0);
  EXPECT_EQ(RunBootsim("get " + Board() + " cfcard:/hurt " + dir + "/out").exitCode, 1);
  RunResult second = RunBootsim("health " + Board());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, first.out);
  EXPECT_TRUE(image() == damaged) << "a command that only looks changed the card";

  RunResult repair = RunBootsim("health " + Board() + " --repair");
  EXPECT_NE(repair.out.find("repaired: 1 block without its erase record erased again, 1 block that failed a read "
                            "retired (what could be read moved)\n"),
            std::string::npos)
      << repair.out;
  EXPECT_FALSE(image() == damaged);
  RunResult after = RunBootsim("health " + Board());
  EXPECT_EQ(after.out.find("pending repair"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("         4  cfcard:/keep  ok\n"), std::string::npos) << after.out;
}

}  // namespace
