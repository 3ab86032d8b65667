// bootsim as users run it: a fresh board directory, the console on stdout,
// the outcome line and the exit status.
#include <gtest/gtest.h>

#include "Support/RunProgram.h"
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using simtest::RunResult;

// Runs the bootsim binary with args and returns its exit code and output; standard error is not
// captured in out.
RunResult RunBootsim(const std::string &args) { return simtest::RunProgram(BOOTSIM_PATH, args); }
// The same with standard error in out.
RunResult RunBootsimWithErrors(const std::string &args) {
  // Wraps the command in sh -c so that 2>&1 merges standard error into out; args must contain no
  // single quote, because the whole command sits inside one pair of single quotes.
  return simtest::RunProgram("/bin/sh", std::string("-c '") + BOOTSIM_PATH + " " + args + " 2>&1'");
}

// Drops trailing newlines and returns the text after the last remaining newline, so "a\nb\n\n"
// gives "b" and text without any newline comes back whole.
std::string LastLine(const std::string &text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t nl = trimmed.rfind('\n');
  return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

// Reads four bytes at offset as a little-endian word: bytes CD AB 34 12 give 0x1234ABCD; if the
// file is missing, the bytes stay zero and the result is 0.
uint32_t FlashWordInFile(const std::string &path, uint32_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  uint8_t b[4] = {0, 0, 0, 0};
  in.read(reinterpret_cast<char *>(b), 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Each test gets a fresh temporary directory, removed afterwards; the board directory inside it is
// not created here, so tests see what bootsim itself makes there.
class BootsimTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/bootsim-test-XXXXXX";
    // A failed ASSERT in SetUp stops the test before its body runs with an empty dir.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  // remove_all takes the board directory and every file bootsim wrote under it.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Board() const { return dir + "/board"; }
  std::string Flash() const { return Board() + "/bootflash.bin"; }

  std::string dir;
};

TEST_F(BootsimTest, FreshBoardBootsThroughTheBootProtocol) {
  // boot on a directory that does not exist yet powers on a fresh board there.
  RunResult r = RunBootsim("boot " + Board());
  EXPECT_EQ(r.exitCode, 1);
  // FpgaLoad's entry, the probe (no plug: nothing echoed), the flag word,
  // then the boot flow finding no package and the mode line.
  EXPECT_EQ(r.out.rfind("SPI Init..........................................done\n\n\r\ndwKrFlgAddr = 404008c8\n", 0), 0u)
      << r.out;
  // The boot flow looks on the card for a startup file after the probe and flag word.
  EXPECT_NE(r.out.find("\n\rSearch startup file in cfcard: \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Cannot find file to boot!\n -> BIOS BSP: Running Mode\n\nbootsim: every source failed\n"),
            std::string::npos)
      << r.out;
  // rfind(prefix, 0) can only match at position 0, so this is a prefix test; the time field varies
  // from run to run and is left unchecked.
  EXPECT_EQ(LastLine(r.out).rfind("bootsim: outcome=returned status=0x00000000 time=", 0), 0u) << LastLine(r.out);
  // After a boot without the plug, the flag word at 0x400860 is still erased (all ones).
  EXPECT_EQ(FlashWordInFile(Flash(), 0x400860), 0xFFFFFFFFu);
  // Booting a missing directory leaves a settings file behind.
  EXPECT_TRUE(std::filesystem::exists(Board() + "/board.txt"));
}

TEST_F(BootsimTest, LoopbackPlugEntersTestMode) {
  // Test mode configures the board's address (DHCP on the fresh board's
  // NIC, then x.y.z.6), then retries the test host download, which no test
  // host answers here, until the time limit.
  RunResult r = RunBootsim("boot " + Board() + " --oam-loopback --max-time 100");
  // Exit status 3 goes with a halt at the time limit, as in the --max-time 0.05 case further down.
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out.rfind("SPI Init..........................................done\nOAM_Loop_Detect\n", 0), 0u) << r.out;
  // The test host download is never answered, so the run only ends at --max-time.
  EXPECT_NE(r.out.find("IpForSave.v4.Addr:c0.a8.1.6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LoadExtBiosFail,No = 80000001.\n"), std::string::npos) << r.out;
  // Test mode never reaches the running-mode line that a normal boot prints.
  EXPECT_EQ(r.out.find("Running Mode"), std::string::npos);
  EXPECT_EQ(LastLine(r.out).rfind("bootsim: outcome=halted reason=time-limit ", 0), 0u) << LastLine(r.out);
  // Test mode leaves 0x1234ABCD in the flag word at 0x400860.
  EXPECT_EQ(FlashWordInFile(Flash(), 0x400860), 0x1234ABCDu);

  // The next power-on without the plug leaves test mode again.
  r = RunBootsim("boot " + Board());
  // A plain boot puts the flag word back to all ones, so test mode does not persist.
  EXPECT_EQ(FlashWordInFile(Flash(), 0x400860), 0xFFFFFFFFu);
}

TEST_F(BootsimTest, TestRequestWordIsKeptInFlash) {
  // The stored request word alone makes the boot take the test path, with no plug given.
  RunResult r = RunBootsim("boot " + Board() + " --test-request-word 0x1234ABCD --max-time 100");
  EXPECT_EQ(FlashWordInFile(Flash(), 0x400864), 0x1234ABCDu);
  // After the boot, the flag word holds the same value as the request word at 0x400864.
  EXPECT_EQ(FlashWordInFile(Flash(), 0x400860), 0x1234ABCDu);
  EXPECT_NE(r.out.find("LoadExtBiosFail,No = 80000001.\n"), std::string::npos);
}

TEST_F(BootsimTest, NewStoresSettingsAndRefusesAnExistingBoard) {
  // The plug mode is given with "=" here; without it the next word would be taken as the board
  // directory.
  RunResult r = RunBootsim("new " + Board() + " --board-id 1477 --oam-loopback=echo-first:14");
  EXPECT_EQ(r.exitCode, 0);
  std::string text = simtest::ReadWholeFile(Board() + "/board.txt");
  EXPECT_NE(text.find("board_id = 1477\n"), std::string::npos);
  EXPECT_NE(text.find("oam_plug = echo-first:14\n"), std::string::npos);

  // Exit 70 for new on an existing board: the settings already there are not overwritten.
  EXPECT_EQ(RunBootsim("new " + Board()).exitCode, 70);

  r = RunBootsim("boot " + Board());
  // The plug setting from board.txt takes effect on boot: the truncated probe text appears twice,
  // back to back.
  EXPECT_NE(r.out.find("OAM_Loop_DetecOAM_Loop_Detec"), std::string::npos);
}

// Exit 64 marks any usage error: a missing or unknown command, an out-of-range or malformed
// option, or too few arguments; --help alone exits 0.
TEST_F(BootsimTest, UsageErrors) {
  struct {
    const char *args;
    int exitCode;
  } cases[] = {
      {"", 64},
      {"fly", 64},
      {"boot --board-id 70000", 64},
      {"boot --oam-loopback=sometimes", 64},
      {"boot --max-time -1", 64},
      {"boot --bogus", 64},
      {"new", 64},
      {"apply", 64},
      {"apply only-a-board", 64},
      {"--help", 0},
  };
  for (const auto &c : cases) {
    // Streaming c.args names the failing case in the test log.
    EXPECT_EQ(RunBootsim(c.args).exitCode, c.exitCode) << c.args;
  }
  EXPECT_NE(RunBootsim("--help").out.find("bootsim boot [DIR]"), std::string::npos);
}

// --help after a full command line must print that command's usage and stop before a board is made
// or powered on.
TEST_F(BootsimTest, EachCommandHasItsOwnHelpAndRunsNothing) {
  struct {
    const char *command;
    const char *mentions;  // an argument or option of that command only
  } const cases[] = {
      {"boot", "--max-time"},  {"new", "--board-id"}, {"put", "LOCAL"}, {"get", "DEVICE:/path"},
      {"ls", "DEVICE:/path"}, {"rm", "DEVICE:/path"}, {"health", "DIR"},   {"apply", "PACKAGE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    // The board path comes before --help, so help must win over an otherwise valid command line.
    RunResult r = RunBootsim(std::string(c.command) + " " + Board() + " --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string("Usage: bootsim ") + c.command), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
    // Board() never exists here, because --help returns before anything touches the directory.
    EXPECT_FALSE(std::filesystem::exists(Board())) << "--help made or powered on a board";
  }
  // new's help leaves out boot's --max-time, so each command's help is its own.
  EXPECT_EQ(RunBootsim("new --help").out.find("--max-time"), std::string::npos) << "new runs no board";
}

// Range and syntax checks for numeric options: board id 0..65535 in decimal or hex, request word
// up to 32 bits, time limit a finite positive number.
TEST_F(BootsimTest, NumbersOutsideTheirRangeAreUsageErrors) {
  struct {
    const char *options;
    int exitCode;
    const char *stored;  // the board.txt line when made
  } const cases[] = {
      {"--board-id 65535", 0, "board_id = 65535\n"},
      {"--board-id 0xFFFF", 0, "board_id = 65535\n"},
      {"--board-id 0", 0, "board_id = 0\n"},
      {"--board-id 65536", 64, nullptr},
      {"--board-id -1", 64, nullptr},
      {"--board-id ' 5'", 64, nullptr},
      {"--board-id 12abc", 64, nullptr},
      {"--board-id", 64, nullptr},
      {"--test-request-word 0xFFFFFFFF", 0, nullptr},
      {"--test-request-word 0x100000000", 64, nullptr},
      {"--test-request-word -1", 64, nullptr},
      {"--test-request-word 99999999999999999999999", 64, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    // new refuses an existing board with 70, so the previous case's board must go before each run.
    std::filesystem::remove_all(Board());
    EXPECT_EQ(RunBootsim("new " + Board() + " " + c.options).exitCode, c.exitCode);
    // A refused new must leave no directory behind, and an accepted one must leave one.
    EXPECT_EQ(std::filesystem::exists(Board()), c.exitCode == 0) << "a refused new left a board behind";
    // Cases with a null stored string only check the exit code and whether the directory exists.
    if (c.stored != nullptr) {
      std::string text = simtest::ReadWholeFile(Board() + "/board.txt");
      EXPECT_NE(text.find(c.stored), std::string::npos) << text;
    }
  }
  // A time limit must fit the board clock: no infinite, huge or non-numbers.
  for (const char *seconds : {"0", "-1", "inf", "nan", "1e300", "1e10", "ten", "''"}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(RunBootsim("boot " + Board() + " --max-time " + seconds).exitCode, 64);
    EXPECT_FALSE(std::filesystem::exists(Board())) << "a refused boot powered a board on";
  }
  // Fractional seconds are accepted, and the outcome line repeats the limit as given: time=0.05.
  RunResult r = RunBootsim("boot " + Board() + " --max-time 0.05");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(LastLine(r.out).rfind("bootsim: outcome=halted reason=time-limit time=0.05", 0), 0u) << LastLine(r.out);
}

// Exact matches on the merged output: each usage error prints exactly one line on standard error
// and points to the relevant help.
TEST_F(BootsimTest, UsageErrorsAreOneLineNamingTheCommandsHelp) {
  struct {
    std::string args;
    const char *line;
  } const cases[] = {
      {"", "bootsim: no command given (see bootsim --help)\n"},
      {"fly", "bootsim: unknown command 'fly' (see bootsim --help)\n"},
      {"boot --bogus", "bootsim: unknown option --bogus (see bootsim boot --help)\n"},
      {"boot a b", "bootsim: unexpected argument b (see bootsim boot --help)\n"},
      {"new --board-id 70000 x", "bootsim: --board-id: 70000 is outside 0..65535 (see bootsim new --help)\n"},
      {"ls x mfs:/", "bootsim: DEVICE:/path: 'mfs:/' is not on cfcard:/ or ofs1:/ (see bootsim ls --help)\n"},
      {"health", "bootsim: DIR is required (see bootsim health --help)\n"},
  };
  for (const auto &c : cases) {
    RunResult r = RunBootsimWithErrors(c.args);
    EXPECT_EQ(r.exitCode, 64) << c.args;
    // Comparing all of out, not searching it, proves nothing else was printed.
    EXPECT_EQ(r.out, c.line) << c.args;
  }
}

// The plug's mode is only ever given with "=": the next word stays the
// board directory.
TEST_F(BootsimTest, LoopbackFlagNeverTakesTheNextWordAsItsMode) {
  // --oam-loopback comes before the board path here; the path must still be read as DIR, not as
  // the plug's mode.
  RunResult r = RunBootsim("boot --oam-loopback " + Board());
  EXPECT_NE(r.out.find("\nOAM_Loop_Detect\n"), std::string::npos) << r.out;
  // The board was made at that path, which proves the word was not taken as the plug's mode.
  EXPECT_TRUE(std::filesystem::exists(Board() + "/board.txt"));
}

TEST_F(BootsimTest, BadSettingsFileIsReported) {
  std::filesystem::create_directories(Board());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // bootsim reads it.
  std::ofstream(Board() + "/board.txt") << "board_id = twelve\n";
  // An unreadable settings value gives 70, the same status as a missing or already existing board.
  EXPECT_EQ(RunBootsim("boot " + Board()).exitCode, 70);
}

void WriteLocal(const std::string &path, const std::string &content) {
  // The temporary stream flushes and closes at the end of the statement, before the next bootsim
  // process reads the file.
  std::ofstream(path, std::ios::binary) << content;
}

// put, ls, get and rm each run in their own bootsim process: the file lives
// on the simulated card (or in the ofs1 folder) between them.
TEST_F(BootsimTest, FilesGoOnAndOffTheBoard) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  // 1 MiB of data filled by a linear congruential generator, keeping bits 24..31 of each state;
  // the bytes include zeros, so the round trip must be byte-exact.
  std::string content(1 << 20, '\0');
  uint32_t x = 12345;
  for (char &c : content) c = char((x = x * 1103515245u + 12345u) >> 24);
  WriteLocal(dir + "/in.bin", content);

  // The same put, ls, get, rm cycle runs on both devices, and the checks are the same for each.
  for (const char *device : {"cfcard:", "ofs1:"}) {
    SCOPED_TRACE(device);
    std::string path = std::string(device) + "/pkg/in.bin";
    RunResult r = RunBootsim("put " + Board() + " " + dir + "/in.bin " + path);
    ASSERT_EQ(r.exitCode, 0);
    r = RunBootsim("ls " + Board() + " " + device + "/pkg");
    EXPECT_EQ(r.exitCode, 0);
    // ls prints the size or "dir" right-aligned in ten columns, two spaces, then the name;
    // directories end in "/".
    EXPECT_EQ(r.out, "   1048576  in.bin\n");
    EXPECT_EQ(RunBootsim("ls " + Board() + " " + device + "/").out, "       dir  pkg/\n");
    r = RunBootsim("get " + Board() + " " + path + " " + dir + "/out.bin");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(simtest::ReadWholeFile(dir + "/out.bin") == content) << "the file came back changed";
    EXPECT_EQ(RunBootsim("rm " + Board() + " " + path).exitCode, 0);
    // After rm the listing of pkg is empty; only out is compared here.
    EXPECT_EQ(RunBootsim("ls " + Board() + " " + device + "/pkg").out, "");
    r = RunBootsimWithErrors("get " + Board() + " " + path + " " + dir + "/gone.bin");
    // get of a removed file exits 1, with the message on standard error.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("bootsim: " + path + ": no such file\n"), std::string::npos) << r.out;
    // Removing a file that is already gone also exits 1.
    EXPECT_EQ(RunBootsim("rm " + Board() + " " + path).exitCode, 1);
  }
  // cfcard: contents live in nand.img inside the board directory.
  EXPECT_TRUE(std::filesystem::exists(Board() + "/nand.img"));

  // A file kept on the card is still there when the board boots.
  ASSERT_EQ(RunBootsim("put " + Board() + " " + dir + "/in.bin cfcard:/kept.bin").exitCode, 0);
  // The boot's own outcome is not checked; only what it leaves on the card is.
  RunBootsim("boot " + Board());
  std::string listed = RunBootsim("ls " + Board() + " cfcard:/").out;
  EXPECT_NE(listed.find("   1048576  kept.bin\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("       dir  pkg/\n"), std::string::npos) << listed;
}

TEST_F(BootsimTest, FileCommandErrors) {
  WriteLocal(dir + "/in.bin", "x");
  // 70 when the board does not exist yet.
  EXPECT_EQ(RunBootsim("put " + Board() + " " + dir + "/in.bin cfcard:/a").exitCode, 70) << "no board yet";
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  struct {
    std::string args;
    int exitCode;
  } const cases[] = {
      {"put " + Board() + " " + dir + "/missing.bin cfcard:/a", 74},
      {"put " + Board() + " " + dir + "/in.bin mfs:/a", 64},
      {"put " + Board() + " " + dir + "/in.bin /a", 64},
      {"put " + Board() + " " + dir + "/in.bin", 64},
      {"get " + Board() + " cfcard:/nothing " + dir + "/out", 1},
      {"ls " + Board() + " cfcard:/nothing", 1},
      {"ls " + Board() + " ofs1:/nothing", 1},
      {"ls " + Board() + " cfcard:/ --bogus", 64},
      {"put " + Board() + " " + dir + "/in.bin cfcard:/a", 0},
      {"get " + Board() + " cfcard:/a " + dir + "/no/such/dir/out", 74},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RunBootsim(c.args).exitCode, c.exitCode) << c.args;
  }
  EXPECT_NE(RunBootsim("--help").out.find("bootsim put DIR LOCAL DEVICE:/path"), std::string::npos);
}

TEST_F(BootsimTest, HealthReportsBlocksAndReadsEveryFileBack) {
  // health also exits 70 when there is no board.
  EXPECT_EQ(RunBootsim("health " + Board()).exitCode, 70) << "no board yet";
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  RunResult r = RunBootsim("health " + Board());
  EXPECT_EQ(r.exitCode, 0);
  // On a new board cfcard: reports 3584 blocks, which is 4096 minus the 512 reserved blocks
  // counted in the wear map test.
  EXPECT_EQ(r.out.rfind("cfcard: blocks 3584: used ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(", bad 0, other 0\nerase counts: min "), std::string::npos) << r.out;
  // An empty card counts as healthy: no files and no bytes.
  EXPECT_EQ(LastLine(r.out), "bootsim: health=ok files=0 bytes=0 unreadable=0");

  WriteLocal(dir + "/a.bin", std::string(300000, 'a'));
  WriteLocal(dir + "/b.bin", "b");
  // put creates the missing directories x and y on the card.
  ASSERT_EQ(RunBootsim("put " + Board() + " " + dir + "/a.bin cfcard:/x/y/a.bin").exitCode, 0);
  ASSERT_EQ(RunBootsim("put " + Board() + " " + dir + "/b.bin cfcard:/b.bin").exitCode, 0);
  r = RunBootsim("health " + Board());
  EXPECT_EQ(r.exitCode, 0);
  // Each file is read back and listed with its size, full path and "ok"; b.bin is listed before
  // x/y/a.bin.
  EXPECT_NE(r.out.find("         1  cfcard:/b.bin  ok\n    300000  cfcard:/x/y/a.bin  ok\n"), std::string::npos)
      << r.out;
  // The totals add up the files: 300000 + 1 = 300001 bytes.
  EXPECT_EQ(LastLine(r.out), "bootsim: health=ok files=2 bytes=300001 unreadable=0");
  // health without DIR is a usage error.
  EXPECT_EQ(RunBootsim("health").exitCode, 64);
}

// Occurrences of text in haystack.
size_t Count(const std::string &haystack, const std::string &text) {
  size_t n = 0;
  // The search restarts one past each hit, so overlapping hits count: "aa" occurs twice in "aaa".
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) n++;
  return n;
}

TEST_F(BootsimTest, HealthDrawsAWearMapWithACellForEveryBlockOfTheChip) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  WriteLocal(dir + "/a.bin", std::string(300000, 'a'));
  // Three puts to the same path rewrite one file, so blocks are erased again and the map has wear
  // counts to show.
  for (int round = 0; round < 3; round++) {
    ASSERT_EQ(RunBootsim("put " + Board() + " " + dir + "/a.bin cfcard:/d/a.bin").exitCode, 0);
  }
  // --map writes the SVG file and still prints the usual report.
  RunResult r = RunBootsim("health " + Board() + " --map " + dir + "/wear.svg");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LastLine(r.out), "bootsim: health=ok files=1 bytes=300000 unreadable=0") << "the last line stays last";
  std::string svg = simtest::ReadWholeFile(dir + "/wear.svg");
  // An SVG any XML parser takes.
  EXPECT_EQ(simtest::RunProgram("python3", "-c 'import sys, xml.dom.minidom as x; x.parse(sys.argv[1])' " + dir + "/wear.svg")
                .exitCode,
            0);
  // The default chip: 4096 blocks, the first 512 outside kvfs's ranges.
  EXPECT_EQ(Count(svg, "<title>block "), 4096u);
  // The 512 blocks outside kvfs's ranges are marked reserved and carry no erase count.
  EXPECT_EQ(Count(svg, ": reserved, not kvfs's</title>"), 512u);
  // Exactly one block each for the bad block table, the directory d and the file's first block.
  EXPECT_EQ(Count(svg, ": bad block table, erase count"), 1u);
  EXPECT_EQ(Count(svg, ": directory, erase count"), 1u);
  EXPECT_EQ(Count(svg, ": file, erase count"), 1u);
  EXPECT_EQ(Count(svg, ": file data, erase count"), 2u) << "300000 bytes: a first block and two data blocks";
  // A map path in a missing directory exits 74, like other local write failures.
  EXPECT_EQ(RunBootsim("health " + Board() + " --map " + dir + "/no/such/wear.svg").exitCode, 74);
}

TEST_F(BootsimTest, ParamsShowsBothCopiesAndSavesThroughTheFirmware) {
  // params also needs an existing board, and exits 70 without one.
  EXPECT_EQ(RunBootsim("params " + Board()).exitCode, 70) << "no board yet";
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  RunResult r = RunBootsim("params " + Board());
  EXPECT_EQ(r.exitCode, 0);
  // A new board has no valid copy at 0x480000, so no copy is current.
  EXPECT_NE(r.out.find("main   0x480000: invalid"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("current: none (the next start writes the defaults)"), std::string::npos) << r.out;

  // A set of several keys in one call is written through the firmware into both copies, main and
  // backup.
  r = RunBootsim("params " + Board() + " set ip=10.1.2.6 mask=255.255.255.0 gw=10.1.2.1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("main   0x480000: valid write count 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("backup 0x6A0000: valid write count 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("current: main\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("address    PIEN  10.1.2.6 (0x0A010206)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mask       KSMS  255.255.255.0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("gateway    YAWG  10.1.2.1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bootline   TOOB  \"mottsec(1,0):vxWorks e=10.1.2.6:FFFFFF00 h=172.16.1.1 u=target"),
            std::string::npos)
      << r.out;

  // The double quotes keep a bootline that contains a space as one argument.
  r = RunBootsim("params " + Board() + " set \"bootline=dev(0,0)h:/f u=me\"");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("bootline   TOOB  \"dev(0,0)h:/f u=me\""), std::string::npos) << r.out;
  // Each save raises the write count, from 3 to 4.
  EXPECT_NE(r.out.find("valid write count 4"), std::string::npos) << r.out;

  for (const std::string &bad : {std::string("set"), std::string("set ip=10.1.2"), std::string("set colour=red"),
                                 std::string("set ip=0.0.0.0"), std::string("show"),
                                 "set bootline=" + std::string(256, 'x')}) {
    EXPECT_EQ(RunBootsim("params " + Board() + " " + bad).exitCode, 64) << bad;
  }
}

TEST_F(BootsimTest, BootReportsTheStatusLeds) {
  RunResult r = RunBootsimWithErrors("boot " + Board());
  // Every source fails on a fresh board: LED 2 ends steady in state 0.
  EXPECT_NE(r.out.find("bootsim: led1: no change; now 3 (dark)\nbootsim: led2: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; now 0\n"), std::string::npos) << r.out;
}

// The page of the card that holds the header of the directory "name" at
// the top of cfcard:, as a byte offset into nand.img (pages are stored
// inverted after a 4 KiB header), or 0 when none is found.
uint64_t DirectoryHeaderOffset(const std::string &image, const std::string &name) {
  // Reads nand.img directly, without bootsim, so the test can find and damage a page on its own.
  std::ifstream in(image, std::ios::binary);
  uint32_t words[6] = {};
  // The first six 32-bit words of the image header are read in host byte order; words 3, 4 and 5
  // give the page size, spare size and pages per block.
  in.read(reinterpret_cast<char *>(words), sizeof(words));
  const uint32_t pageSize = words[3], spareSize = words[4], pagesPerBlock = words[5];
  // Each stored page is its data followed by its spare area, so pages are raw bytes apart.
  const uint64_t raw = pageSize + spareSize;
  const uint32_t firstPage = 0x4000000u / pageSize;  // cfcard: starts 64 MiB into the chip
  // Enough bytes for the type word at offset 0 and the name at offset 192.
  std::vector<char> head(192 + name.size());
  // Only the first 64 blocks of cfcard: are scanned for the header.
  for (uint32_t page = firstPage; page < firstPage + 64 * pagesPerBlock; page++) {
    // page * raw is computed in 64 bits because raw is uint64_t, so large offsets do not wrap.
    uint64_t offset = 4096 + page * raw;
    in.seekg(std::streamoff(offset));
    // A short read means the scan went past the end of the image.
    if (!in.read(head.data(), std::streamsize(head.size()))) break;
    // Stored bytes are inverted, so each one is complemented before it is compared.
    auto byte = [&](size_t i) { return uint8_t(~uint8_t(head[i])); };
    bool dirType = byte(0) == 0x01 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0x01;
    bool named = true;
    // Only name.size() bytes are compared, so a stored name that merely begins with name also
    // matches.
    for (size_t i = 0; i < name.size(); i++) named = named && byte(192 + i) == uint8_t(name[i]);
    // The first matching page wins, and its offset is returned.
    if (dirType && named) return offset;
  }
  return 0;
}

// Flips bits in place: bit n is bit n % 8 of byte n / 8, so 1000 * 8 + 3 flips mask 0x08 in byte
// 1000 of the page.
void FlipBits(const std::string &image, uint64_t offset, std::initializer_list<uint32_t> bits) {
  std::fstream io(image, std::ios::binary | std::ios::in | std::ios::out);
  for (uint32_t bit : bits) {
    char c = 0;
    io.seekg(std::streamoff(offset + bit / 8));
    io.read(&c, 1);
    // Flipping a stored bit also flips the logical bit, since stored bytes are only inverted.
    c = char(uint8_t(c) ^ uint8_t(1u << (bit % 8)));
    io.seekp(std::streamoff(offset + bit / 8));
    io.write(&c, 1);
  }
}

// One bit stored wrong in a directory's header page is within the chip
// model's ECC reach: nothing is lost. Two bits are not: the listing still
// shows every other entry, and ls and health exit 1 naming the damaged
// directory.
TEST_F(BootsimTest, DamageOnTheCardIsCorrectedOrReportedNeverHidden) {
  ASSERT_EQ(RunBootsim("new " + Board()).exitCode, 0);
  WriteLocal(dir + "/f.bin", std::string(5000, 'f'));
  // The file sits in directory d, so d's header page holds an entry that the damage can reach.
  ASSERT_EQ(RunBootsim("put " + Board() + " " + dir + "/f.bin cfcard:/d/f.bin").exitCode, 0);
  ASSERT_EQ(RunBootsim("put " + Board() + " " + dir + "/f.bin cfcard:/top.bin").exitCode, 0);
  const std::string image = Board() + "/nand.img";
  uint64_t header = DirectoryHeaderOffset(image, "d");
  ASSERT_NE(header, 0u);

  // One flipped bit in byte 1000 of d's header page.
  FlipBits(image, header, {1000 * 8 + 3});
  RunResult r = RunBootsim("ls " + Board() + " cfcard:/");
  EXPECT_EQ(r.exitCode, 0);
  // The single-bit error is corrected: the listing is exact and ls exits 0.
  EXPECT_EQ(r.out, "       dir  d/\n      5000  top.bin\n");
  // Both 5000-byte files still read back in full: 10000 bytes.
  EXPECT_EQ(LastLine(RunBootsim("health " + Board()).out), "bootsim: health=ok files=2 bytes=10000 unreadable=0");

  // The offset is looked up again because the corrected page may have been stored elsewhere since.
  header = DirectoryHeaderOffset(image, "d");  // the corrected page may have moved
  ASSERT_NE(header, 0u);
  // Two flipped bits, in bytes 1000 and 1200 of the same page.
  FlipBits(image, header, {1000 * 8 + 5, 1200 * 8 + 1});
  r = RunBootsimWithErrors("ls " + Board() + " cfcard:/");
  EXPECT_EQ(r.exitCode, 1);
  // The other entry, top.bin, is still listed even though d's header cannot be read.
  EXPECT_NE(r.out.find("      5000  top.bin\n"), std::string::npos) << r.out;
  // The error names the damaged directory and its block, on standard error, which is merged into
  // out here.
  EXPECT_NE(r.out.find("bootsim: cfcard: directory 2 in directory 0 (block "), std::string::npos) << r.out;
  r = RunBootsim("health " + Board());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("cfcard: directory 2 in directory 0 (block "), std::string::npos) << r.out;
  // health also exits 1 and ends with a bad result.
  EXPECT_EQ(LastLine(r.out).rfind("bootsim: health=bad ", 0), 0u) << r.out;
}

}  // namespace
