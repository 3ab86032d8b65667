// bootsim mount: a board's card served to this host through FUSE and
// worked by tools no one here wrote (cp, diff, fio, stress-ng, dd), then
// checked through bootsim's own commands and a boot. Skipped only where
// the host has no /dev/fuse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Support/MountInfo.h"
#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

// The sanitizer build runs the same exercisers on less data.
#ifdef MOUNT_TEST_REDUCED
constexpr const char *mFioSize = "256K";
constexpr const char *mStressSeconds = "2s";
#else
constexpr const char *mFioSize = "1M";
constexpr const char *mStressSeconds = "3s";
#endif

std::string Quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A shell script's output and errors, and its exit status.
RunResult Shell(const std::string &script) { return simtest::RunProgram("/bin/sh", "-c " + Quoted(script + " 2>&1")); }

RunResult Bootsim(const std::string &args) { return Shell(std::string(BOOTSIM_PATH) + " " + args); }

void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

class BootsimMountTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "skipped: no /dev/fuse";
    char pattern[] = "/tmp/bootsim-mount-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    board = dir + "/board";
    mnt = dir + "/mnt";
    std::filesystem::create_directory(mnt);
    ASSERT_EQ(Bootsim("new " + board).exitCode, 0);
  }

  void TearDown() override {
    if (dir.empty()) return;
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      Shell("fusermount3 -u -z " + mnt);
    }
    std::filesystem::remove_all(dir);
  }

  // Starts bootsim mount in the background and waits until the mount is
  // there (its messages go to mount.log).
  void Mount(const std::string &device = "cfcard:") {
    child = fork();
    if (child == 0) {
      int log = open((dir + "/mount.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(log, 1);
      dup2(log, 2);
      signal(SIGINT, SIG_DFL);
      execl(BOOTSIM_PATH, BOOTSIM_PATH, "mount", board.c_str(), mnt.c_str(), "--device", device.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 1000 && !simtest::IsMounted(mnt); i++) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "bootsim mount ended:\n" << simtest::ReadWholeFile(dir + "/mount.log");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(simtest::IsMounted(mnt)) << simtest::ReadWholeFile(dir + "/mount.log");
  }

  // The exit status of bootsim mount once it has ended.
  int WaitForMount() {
    int status = 0;
    waitpid(child, &status, 0);
    child = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int Unmount() {
    EXPECT_EQ(Shell("fusermount3 -u " + mnt).exitCode, 0);
    return WaitForMount();
  }

  std::string dir, board, mnt;
  pid_t child = 0;
};

// A tree of directories with files of assorted sizes (empty ones, and
// some that span several of the card's blocks).
int MakeTree(const std::string &root) {
  std::mt19937 random(7);
  int files = 0;
  for (int d = 0; d < 12; d++) {
    std::string sub = root + "/dir" + std::to_string(d) + "/inner";
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 12; f++) {
      for (const std::string &where : {sub.substr(0, sub.size() - 6), sub}) {
        std::string content(random() % 9000, '\0');
        for (char &c : content) c = char(random());
        WriteFile(where + "/file" + std::to_string(f) + ".bin", content);
        files++;
      }
    }
  }
  std::string large(300000, '\0');
  for (char &c : large) c = char(random());
  WriteFile(root + "/large.bin", large);
  WriteFile(root + "/empty", "");
  return files + 2;
}

TEST_F(BootsimMountTest, ATreeCopiedOnReadsBackEqualAfterARemountAndTheCardStaysHealthy) {
  int files = MakeTree(dir + "/tree");
  Mount();
  RunResult copied = Shell("cp -r " + dir + "/tree " + mnt + "/");
  EXPECT_EQ(copied.exitCode, 0) << copied.out;

  // A command right after the unmount waits for the card to stop.
  ASSERT_EQ(Shell("fusermount3 -u " + mnt).exitCode, 0);
  RunResult health = Bootsim("health " + board);
  EXPECT_EQ(WaitForMount(), 0) << simtest::ReadWholeFile(dir + "/mount.log");
  EXPECT_EQ(health.exitCode, 0) << health.out;
  EXPECT_NE(health.out.find("bootsim: health=ok files=" + std::to_string(files) + " "), std::string::npos)
      << health.out;

  Mount();
  RunResult diff = Shell("diff -r " + dir + "/tree " + mnt + "/tree");
  EXPECT_EQ(diff.exitCode, 0) << diff.out;
  // Truncation both ways: kept bytes stay, new ones read as zeros.
  std::string large = mnt + "/tree/large.bin";
  RunResult truncated = Shell("truncate -s 5000 " + large + " && truncate -s 140000 " + large + " && cmp -n 5000 " +
                              dir + "/tree/large.bin " + large + " && cmp -i 5000 -n 135000 /dev/zero " + large);
  EXPECT_EQ(truncated.exitCode, 0) << truncated.out;
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(BootsimMountTest, FioRandomWritesVerifyAsWrittenAndAgainAfterARemount) {
  std::string job = std::string("fio --name=card --directory=") + mnt +
                    " --filename=fio.bin --rw=randwrite --bs=4k --ioengine=psync --verify=crc32c"
                    " --verify_fatal=1 --verify_state_save=0 --randseed=11 --size=" + mFioSize;
  Mount();
  RunResult written = Shell(job + " --do_verify=1");
  EXPECT_EQ(written.exitCode, 0) << written.out;
  EXPECT_EQ(Unmount(), 0);

  Mount();
  RunResult verified = Shell(job + " --verify_only");
  EXPECT_EQ(verified.exitCode, 0) << verified.out;
  EXPECT_NE(verified.out.find("err= 0"), std::string::npos) << verified.out;
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(BootsimMountTest, StressNgFileExercisersPassWithVerifyAndLeaveTheCardAsItWas) {
  WriteFile(dir + "/kept.txt", "kept");
  ASSERT_EQ(Bootsim("put " + board + " " + dir + "/kept.txt cfcard:/kept.txt").exitCode, 0);
  Mount();
  RunResult stress = Shell(std::string("stress-ng --temp-path ") + mnt +
                           " --hdd 1 --hdd-bytes 1M --dir 1 --dir-dirs 64 --seek 1 --seek-size 1M --verify"
                           " --timeout " + mStressSeconds);
  EXPECT_EQ(stress.exitCode, 0) << stress.out;
  EXPECT_NE(stress.out.find("successful run completed"), std::string::npos) << stress.out;
  EXPECT_EQ(Unmount(), 0);

  RunResult listed = Bootsim("ls " + board + " cfcard:/");
  EXPECT_EQ(listed.out, "         4  kept.txt\n") << "stress-ng removed what it made";
  EXPECT_EQ(Bootsim("health " + board).exitCode, 0);
}

// The smallest chip the board carries: 64 MiB.
void UseSmallCard(const std::string &board) {
  std::string settings = simtest::ReadWholeFile(board + "/board.txt");
  size_t at = settings.find("nand_chip = ");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, settings.find('\n', at) - at, "nand_chip = 0xF2");
  WriteFile(board + "/board.txt", settings);
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = char(random());
  return bytes;
}

TEST_F(BootsimMountTest, AFullCardSaysNoSpaceAndKeepsEveryByteItAccepted) {
  UseSmallCard(board);
  WriteFile(dir + "/kept.bin", RandomBytes(3 << 20, 3));
  WriteFile(dir + "/source.bin", RandomBytes(70 << 20, 4));

  Mount();
  ASSERT_EQ(Shell("cp " + dir + "/kept.bin " + mnt + "/").exitCode, 0);
  RunResult fill = Shell("dd if=" + dir + "/source.bin of=" + mnt + "/fill bs=1M");
  EXPECT_NE(fill.exitCode, 0);
  EXPECT_NE(fill.out.find("No space left on device"), std::string::npos) << fill.out;
  // What room the failed write left goes to small files; then they fail too.
  RunResult more = Shell("for i in 1 2 3 4 5 6 7 8; do echo x > " + mnt + "/more$i || exit 1; done");
  EXPECT_NE(more.out.find("No space left on device"), std::string::npos) << more.out;
  RunResult directory = Shell("mkdir " + mnt + "/dir");
  EXPECT_NE(directory.out.find("No space left on device"), std::string::npos) << directory.out;
  RunResult full = Shell("df --output=avail " + mnt + " | tail -1 | tr -d ' '");
  EXPECT_EQ(full.out, "0\n") << "statfs counts kvfs's blocks";
  RunResult size = Shell("stat -c %s " + mnt + "/fill");
  EXPECT_EQ(Unmount(), 0);

  EXPECT_EQ(Bootsim("ls " + board + " cfcard:/").exitCode, 0) << "no damaged objects";
  Mount();
  // What dd was told was written is on the card, byte for byte.
  EXPECT_GT(std::stoul(size.out), 50ul << 20);
  EXPECT_EQ(Shell("cmp " + dir + "/kept.bin " + mnt + "/kept.bin && cmp -n " + size.out.substr(0, size.out.size() - 1) +
                  " " + dir + "/source.bin " + mnt + "/fill")
                .exitCode,
            0);
  EXPECT_EQ(Shell("rm " + mnt + "/fill && mkdir " + mnt + "/dir && echo room > " + mnt + "/dir/more").exitCode, 0)
      << "freed blocks are used again";
  EXPECT_EQ(Unmount(), 0);
}

// A card page damaged past its ECC: a file whose bytes cannot be read.
void DamageCardBytes(const std::string &image, const std::string &pattern) {
  std::string data = simtest::ReadWholeFile(image);
  std::string stored = pattern;  // the image keeps every byte inverted
  for (char &c : stored) c = char(~c);
  size_t at = data.find(stored);
  ASSERT_NE(at, std::string::npos);
  for (size_t sector = 0; sector < 4; sector++) {
    for (size_t i = 0; i < 40; i++) data[at + sector * 512 + i] ^= char(0xFF);
  }
  WriteFile(image, data);
}

TEST_F(BootsimMountTest, FailuresReachTheHostAsTheirErrno) {
  std::string victim;
  for (int i = 0; i < 30000; i++) victim += "DAMAGED!";
  WriteFile(dir + "/victim.bin", victim);
  UseSmallCard(board);
  ASSERT_EQ(Bootsim("put " + board + " " + dir + "/victim.bin cfcard:/victim.bin").exitCode, 0);
  ASSERT_NO_FATAL_FAILURE(DamageCardBytes(board + "/nand.img", "DAMAGED!DAMAGED!DAMAGED!"));
  Mount();
  ASSERT_EQ(mkdir((mnt + "/full").c_str(), 0755), 0);
  WriteFile(mnt + "/full/file", "x");

  std::string longName(100, 'n');
  struct Case {
    const char *what;
    std::function<int()> call;
    int error;
  };
  const Case cases[] = {
      {"mkdir of an existing directory", [&] { return mkdir((mnt + "/full").c_str(), 0755); }, EEXIST},
      {"open of a missing file", [&] { return open((mnt + "/missing").c_str(), O_RDONLY); }, ENOENT},
      {"create in a missing directory", [&] { return open((mnt + "/no/file").c_str(), O_CREAT | O_WRONLY, 0644); },
       ENOENT},
      {"a name of 100 characters", [&] { return open((mnt + "/" + longName).c_str(), O_CREAT | O_WRONLY, 0644); },
       ENAMETOOLONG},
      {"a name the card cannot hold", [&] { return open((mnt + "/a*b").c_str(), O_CREAT | O_WRONLY, 0644); }, EINVAL},
      {"rmdir of a directory with a file", [&] { return rmdir((mnt + "/full").c_str()); }, ENOTEMPTY},
      {"rename into another directory (mv copies)",
       [&] { return rename((mnt + "/full/file").c_str(), (mnt + "/moved").c_str()); }, EXDEV},
      {"read of a damaged file", [&] {
         int fd = open((mnt + "/victim.bin").c_str(), O_RDONLY);
         char buffer[4096];
         int n = 0;
         while ((n = int(read(fd, buffer, sizeof buffer))) > 0) {
         }
         int saved = errno;
         close(fd);
         errno = saved;
         return n;
       }, EIO},
  };
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
  }
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(BootsimMountTest, RenameReplacesInOneStepWithinADirectoryAndMvCopiesAcrossDirectories) {
  Mount();
  std::string a = mnt + "/a.txt", b = mnt + "/b.txt";
  WriteFile(a, "new a");
  WriteFile(b, "old b");
  // A reader keeps the replaced file open: it goes on reading the old bytes.
  int reader = open(b.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(rename(a.c_str(), b.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(simtest::ReadWholeFile(b), "new a");
  EXPECT_FALSE(std::filesystem::exists(a));
  char held[16] = {};
  EXPECT_EQ(pread(reader, held, sizeof held, 0), 5);
  EXPECT_STREQ(held, "old b");
  close(reader);

  ASSERT_EQ(mkdir((mnt + "/d1").c_str(), 0755), 0);
  WriteFile(mnt + "/d1/inner", "inner");
  ASSERT_EQ(mkdir((mnt + "/empty").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((mnt + "/full").c_str(), 0755), 0);
  WriteFile(mnt + "/full/f", "f");
  WriteFile(mnt + "/full/g", "g");
  EXPECT_EQ(rename((mnt + "/d1").c_str(), (mnt + "/empty").c_str()), 0) << "an empty directory is replaced";
  EXPECT_EQ(simtest::ReadWholeFile(mnt + "/empty/inner"), "inner");
  struct Refusal {
    const char *what;
    std::string from, to;
    unsigned flags;
    int error;
  };
  const Refusal refusals[] = {
      {"over a directory that holds a file", mnt + "/empty", mnt + "/full", 0, ENOTEMPTY},
      {"a file over a directory", b, mnt + "/full", 0, EISDIR},
      {"a directory over a file", mnt + "/full", b, 0, ENOTDIR},
      {"RENAME_NOREPLACE over a file", mnt + "/full/f", mnt + "/full/g", RENAME_NOREPLACE, EEXIST},
      {"a missing file", mnt + "/missing", mnt + "/other", 0, ENOENT},
  };
  for (const Refusal &r : refusals) {
    errno = 0;
    int result = renameat2(AT_FDCWD, r.from.c_str(), AT_FDCWD, r.to.c_str(), r.flags);
    EXPECT_EQ(result, -1) << r.what;
    EXPECT_EQ(errno, r.error) << r.what << ": " << std::strerror(errno);
  }
  // Into another directory the card cannot rename: mv copies and removes.
  EXPECT_EQ(Shell("mv " + b + " " + mnt + "/full/").exitCode, 0);
  EXPECT_EQ(simtest::ReadWholeFile(mnt + "/full/b.txt"), "new a");
  EXPECT_EQ(Unmount(), 0);

  RunResult listed = Bootsim("ls " + board + " cfcard:/");
  EXPECT_EQ(listed.out.find(".fuse_hidden"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("a.txt"), std::string::npos) << listed.out;
  RunResult health = Bootsim("health " + board);
  EXPECT_EQ(health.exitCode, 0) << health.out;
  EXPECT_NE(health.out.find("files=4 "), std::string::npos) << health.out;  // empty/inner, full/f, full/g, full/b.txt

  // The folder device renames on the host; the RAM device copies.
  Mount("ofs1:");
  WriteFile(mnt + "/x", "x");
  EXPECT_EQ(rename((mnt + "/x").c_str(), (mnt + "/y").c_str()), 0);
  EXPECT_EQ(Unmount(), 0);
  EXPECT_EQ(simtest::ReadWholeFile(board + "/ofs1/y"), "x");
  Mount("mfs:");
  WriteFile(mnt + "/x", "x");
  errno = 0;
  EXPECT_EQ(rename((mnt + "/x").c_str(), (mnt + "/y").c_str()), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(Shell("mv " + mnt + "/x " + mnt + "/y && cat " + mnt + "/y").out, "x");
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(BootsimMountTest, ABootAfterAnUnmountStartsThePackageCopiedOn) {
  ASSERT_EQ(Shell("seq 1 20000 > " + dir + "/os.txt && " + CCPACK_PATH + " build -o " + dir + "/v1.cc rps/lzma=" +
                  dir + "/os.txt")
                .exitCode,
            0);
  Mount();
  ASSERT_EQ(Shell("cp " + dir + "/v1.cc " + mnt + "/v1.cc").exitCode, 0);
  EXPECT_EQ(Unmount(), 0);
  RunResult boot = Bootsim("boot " + board);
  EXPECT_EQ(boot.exitCode, 0) << boot.out;
  EXPECT_NE(simtest::LastLine(boot.out).find("outcome=os-started"), std::string::npos) << boot.out;
  EXPECT_NE(simtest::LastLine(boot.out).find("package=cfcard:/v1.cc"), std::string::npos) << boot.out;
}

TEST_F(BootsimMountTest, SigtermUnmountsClosingTheFilesTheHostLeftOpen) {
  Mount();
  // A writer that keeps its file open across the signal.
  int fd = open((mnt + "/open.txt").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "written before the signal", 25), 25);
  kill(child, SIGTERM);
  EXPECT_EQ(WaitForMount(), 0) << simtest::ReadWholeFile(dir + "/mount.log");
  close(fd);
  EXPECT_FALSE(simtest::IsMounted(mnt));
  EXPECT_NE(simtest::ReadWholeFile(dir + "/mount.log").find("closed 1 file(s) the host left open"), std::string::npos);
  ASSERT_EQ(Bootsim("get " + board + " cfcard:/open.txt " + dir + "/open.out").exitCode, 0);
  EXPECT_EQ(simtest::ReadWholeFile(dir + "/open.out"), "written before the signal");
}

TEST_F(BootsimMountTest, AKilledMountLeavesNoDeadMountBehind) {
  Mount();
  kill(child, SIGKILL);
  WaitForMount();
  for (int i = 0; i < 300 && simtest::IsMounted(mnt); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(simtest::IsMounted(mnt)) << "auto_unmount";
}

TEST_F(BootsimMountTest, TheFolderAndRamDevicesServeTheirFilesToo) {
  MakeTree(dir + "/tree");
  Mount("ofs1:");
  EXPECT_EQ(Shell("cp -r " + dir + "/tree " + mnt + "/ && diff -r " + dir + "/tree " + mnt + "/tree").exitCode, 0);
  EXPECT_EQ(Unmount(), 0);
  EXPECT_EQ(Shell("diff -r " + dir + "/tree " + board + "/ofs1/tree").exitCode, 0) << "ofs1: is the board's folder";

  Mount("mfs:");
  EXPECT_EQ(Shell("cp " + dir + "/tree/large.bin " + mnt + "/ && cmp " + dir + "/tree/large.bin " + mnt +
                  "/large.bin && truncate -s 1000 " + mnt + "/large.bin && test $(stat -c %s " + mnt +
                  "/large.bin) = 1000 && cmp -n 1000 " + dir + "/tree/large.bin " + mnt + "/large.bin")
                .exitCode,
            0);
  RunResult flat = Shell("mkdir " + mnt + "/dir");
  EXPECT_NE(flat.exitCode, 0) << "mfs: is flat";
  EXPECT_EQ(Unmount(), 0);
}

}  // namespace
