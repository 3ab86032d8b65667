// bootsim: the simulated router board. Powers a board on, loads the
// firmware drivers and runs the boot manager, with the console on stdout.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Board/Board.h"
#include "Board/BoardDirectory.h"
#include "StorageBoard.h"
#include "Devices/BootFlash.h"

#include <Records/BootFlashMap.h>

#include "ApplyCommand.h"
#include "BcfCommand.h"
#include "BoardDrivers.h"
#include "BootCommand.h"
#include "Common/ToolCommandLine.h"
#include "ExitCodes.h"
#include "FetchCommand.h"
#include "FileCommands.h"
#include "FlashCommand.h"
#include "HealthCommand.h"
#include "MountCommand.h"
#include "NetCommand.h"
#include "RecordCommand.h"
#include "ParamsCommand.h"
#include "TestParamsCommand.h"
#include "UpgradeCommand.h"

namespace bootsim {
namespace {

const char mManual[] =
    "Usage:\n"
    "  bootsim boot [DIR] [options]   power the board on and boot it\n"
    "  bootsim new DIR [options]      lay out a fresh board in DIR\n"
    "  bootsim put DIR LOCAL DEVICE:/path   copy a local file onto the board\n"
    "  bootsim get DIR DEVICE:/path LOCAL   copy a file off the board\n"
    "  bootsim ls DIR DEVICE:/path          list a directory on the board\n"
    "  bootsim rm DIR DEVICE:/path          remove a file from the board\n"
    "  bootsim health DIR [--repair] [--map FILE.svg]\n"
    "                                 report the NAND card's health (read-only)\n"
    "  bootsim mount DIR MOUNTPOINT [--device D]  serve cfcard: (or ofs1:, mfs:)\n"
    "                                 as a file system until unmounted (FUSE)\n"
    "  bootsim fetch DIR ftp://user:pass@HOST:PORT/path DEVICE:/path\n"
    "                                 download a file onto the board by FTP\n"
    "  bootsim net DIR [KEY=VALUE]... show or change the board's network\n"
    "  bootsim apply DIR PACKAGE      apply a package as a boot does\n"
    "  bootsim record DIR [set KEY=VALUE...]  show or change the boot record\n"
    "  bootsim bcf DIR                print the bcf.txt written from the boot record\n"
    "  bootsim flash DIR              print the boot flash map and what each area holds\n"
    "  bootsim params DIR [set KEY=VALUE...]  show or change the parameter area\n"
    "  bootsim upgrade DIR [--follow-resets N]  install the software list by FTP\n"
    "  bootsim test-params DIR HOST DIRECTORY FILE  store the test host record\n"
    "  bootsim --help\n"
    "  bootsim COMMAND --help         the arguments and options of one command\n"
    "\n"
    "A board directory holds the whole persistent state of one board:\n"
    "  board.txt       settings: board_id, straps, clock, oam_plug, nand_chip,\n"
    "                  network (net_*; see net below)\n"
    "  bootflash.bin   the 16 MiB boot flash image\n"
    "  clock.txt       the board's time while it is off (with clock = running;\n"
    "                  clock = YYYY-MM-DD HH:MM:SS starts every power-on there)\n"
    "Without DIR, boot uses the default board ./board (or $BOOTSIM_BOARD),\n"
    "created on first use.\n"
    "\n"
    "Options of boot and new (for this run; 'new' stores them in board.txt):\n"
    "  --board-id N             board ID the board reports (0..65535)\n"
    "  --oam-loopback[=MODE]    plug on the OAM serial port: echo (default),\n"
    "                           echo-first:N, fail-first:K, none\n"
    "  --test-request-word V    store V (e.g. 0x1234ABCD) as the test request\n"
    "                           word in the boot flash before powering on\n"
    "Option of boot:\n"
    "  --max-time SECONDS       end the run as halted once this much virtual\n"
    "                           time has passed (default 600)\n"
    "Numbers may be decimal or 0x hexadecimal.\n"
    "\n"
    "Console output goes to stdout as the firmware prints it, then a short board\n"
    "report (package started or every source failed, the search array with its\n"
    "error codes, the LED reason, the boot record, flash writes per area; after\n"
    "a start the OS confirms it unless --os-no-confirm). The last line is for\n"
    "scripts and stays stable:\n"
    "  bootsim: outcome=os-started entry=0x... length=N sha256=HEX package=PATH time=...\n"
    "  bootsim: outcome=returned status=0x... time=...\n"
    "  bootsim: outcome=reset reset=<cold|warm|shutdown|platform> status=0x... time=...\n"
    "  bootsim: outcome=halted reason=<word> time=...\n"
    "Exit status: 0 os-started, 1 returned, 2 reset, 3 halted, 64 usage error,\n"
    "70 board directory error.\n"
    "\n"
    "File commands power the board on with NandCtl and StorageInit loaded and\n"
    "use the firmware's own file API, so files land where BootAgent finds them.\n"
    "DEVICE is cfcard: (the NAND card, nand.img) or ofs1: (the folder ofs1 in\n"
    "the board directory); put creates missing directories above the file.\n"
    "put writes the new content to .bootsim-put.tmp beside the file and renames\n"
    "it over the file once it is whole: a put that fails (a full card) or is\n"
    "interrupted (Ctrl-C, SIGTERM) leaves the old file as it was, and the card\n"
    "needs room for both while it runs. A .bootsim-put.tmp on the board is\n"
    "what a killed put left; the next put into that directory replaces it.\n"
    "ls and get mount the card read-only: they never change it.\n"
    "ls prints one entry a line: the size in bytes (or \"dir\") and the name.\n"
    "They need an existing board (bootsim new DIR). Exit status: 0 done,\n"
    "1 the board refused (no such file or directory, card unavailable, write\n"
    "failed; the firmware console is shown on stderr), 64 usage error, 70 board\n"
    "directory error, 74 local file error.\n"
    "\n"
    "health mounts the card read-only and prints its blocks (used, erased, bad,\n"
    "other), the erase counts (min, max, spread), every file with its size,\n"
    "read back whole, the damaged objects and what a repair would do\n"
    "('pending repair: ...'); it changes nothing, so it says the same until\n"
    "something writes. health --repair mounts it writable: what power cuts left\n"
    "is mended, failing blocks are retired, and 'repaired: ...' says what\n"
    "changed. The last line is 'bootsim: health=ok|bad files=N bytes=N\n"
    "unreadable=N'. Exit status 0 healthy, 1 not, 70 board directory error.\n"
    "\n"
    "fetch runs the firmware's own FTP client (passive mode, image type) on a\n"
    "powered-on board and writes the file where FtpDownloadToFile would,\n"
    "creating missing directories; DEVICE is cfcard: or ofs1:. HOST:PORT is\n"
    "an FTP server on this host (127.0.0.1 or localhost): for the run the\n"
    "board's view of 127.0.0.1 port 21 (the port the client always dials)\n"
    "leads to PORT, and its passive data ports to the same ports on the host.\n"
    "Without user:pass the login is anonymous. The board gets its address\n"
    "from its network settings (a DHCP offer on a fresh board). On a terminal\n"
    "a progress line shows the bytes received. Exit status 0 only when the\n"
    "whole file arrived; 1 the download or the write failed (the firmware\n"
    "console is shown on stderr), 64 usage error, 70 board directory error.\n"
    "\n"
    "net prints the board's network settings and changes them with KEY=VALUE\n"
    "(the board.txt keys without net_):\n"
    "  nics=0..4                  network interfaces (eth0, eth1, ...)\n"
    "  nic_config=protocol|hii    how the firmware finds their configuration\n"
    "  dhcp_ethN='offer ADDR MASK GATEWAY after SECONDS' | never\n"
    "                             what the simulated DHCP server offers\n"
    "  config_ethN=none|dhcp|'static ADDR MASK GATEWAY'\n"
    "                             the NIC's stored configuration at power-on\n"
    "  route='ADDR:PORTS 127.0.0.1:PORTS'  adds a network map entry (PORTS:\n"
    "                             P, P-Q or * for every port / the same port)\n"
    "  routes=none                drops every map entry\n"
    "The board dials only 127.0.0.1; a board-view destination without a map\n"
    "entry never answers (its connection times out in board time).\n"
    "\n"
    "apply powers the board on with the boot's drivers, places PACKAGE at\n"
    "0x92000000 and runs the firmware's ApplyPackage on it (FPGA logic, extended\n"
    "and base BIOS, then the operating-system image to 0x80900000), creating\n"
    "the board directory when missing. The last line is\n"
    "'bootsim: apply=R length=N sha256=HEX time=...s' with R one of 0, 1, 2,\n"
    "-1, reset (halted if the simulation stopped the run); length and sha256\n"
    "are the expanded image's for R = 0, else length=0 sha256=-. Every apply is\n"
    "a power-on (the FPGA starts unconfigured). Exit status 0 apply=0, 1 apply\n"
    "1, 2 or -1, 2 reset, 3 halted, 70 board directory error, 74 package not\n"
    "readable or larger than 128 MiB.\n"
    "Usage errors print one line, \"bootsim: MESSAGE (see bootsim COMMAND --help)\".\n";

// Above this the limit in nanoseconds would not fit the board clock.
constexpr double mMaxTimeLimitSeconds = 1e9;

struct BoardOptions {
  BootRequest boot;  // the options only boot has
  std::string directory;
  uint16_t boardId = 0;
  std::string plug;  // checked by the parse
  uint32_t testRequestWord = 0;
  double maxTimeSeconds = 600;
  // Whether an option was given: its count after the parse.
  CLI::Option *boardIdOption = nullptr;
  CLI::Option *plugOption = nullptr;
  CLI::Option *testRequestOption = nullptr;
};

bool ParseSeconds(const std::string &text, double *seconds) {
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value > 0) || !(value <= mMaxTimeLimitSeconds)) return false;
  *seconds = value;
  return true;
}

// The options boot and new share.
void AddBoardOptions(CLI::App *command, BoardOptions *options) {
  options->boardIdOption =
      tools::AddNumberOption(command, "--board-id", &options->boardId, 0, 0xFFFF, "board ID the board reports");
  auto plug = [](std::string &mode) {
    sim::OamPlugSetting setting;
    return sim::OamPlugSetting::Parse(mode, &setting)
               ? std::string()
               : "'" + mode + "' is not echo, echo-first:N, fail-first:K or none";
  };
  // A flag with an optional "=MODE": a following word stays the directory.
  options->plugOption = command
                            ->add_flag("--oam-loopback{echo}", options->plug,
                                       "plug on the OAM serial port: echo (without MODE), echo-first:N, "
                                       "fail-first:K, none")
                            ->check(CLI::Validator(plug, ""))
                            ->option_text("[=MODE]");
  options->testRequestOption =
      tools::AddNumberOption(command, "--test-request-word", &options->testRequestWord, 0, 0xFFFFFFFFu,
                             "store V (e.g. 0x1234ABCD) as the test request word in the boot flash before "
                             "powering on")
          ->type_name("V");
}

void AddBootCommand(tools::ToolCommandLine *commandLine, BoardOptions *options) {
  CLI::App *boot = commandLine->AddCommand(
      "boot", "power the board on and boot it",
      "Without DIR the board is ./board (or $BOOTSIM_BOARD), created on first use.\n"
      "The console goes to stdout; the last line is 'bootsim: outcome=...'.\n"
      "Exit status: 0 os-started, 1 returned, 2 reset, 3 halted, 64 usage error,\n"
      "70 board directory error.\n");
  boot->add_option("DIR", options->directory, "the board directory");
  AddBoardOptions(boot, options);
  auto seconds = [](std::string &text) {
    double value = 0;
    return ParseSeconds(text, &value) ? std::string()
                                      : "'" + text + "' is not a positive number of seconds up to 1e9";
  };
  boot->add_option_function<std::string>(
          "--max-time", [options](const std::string &text) { ParseSeconds(text, &options->maxTimeSeconds); },
          "end the run as halted once this much virtual time has passed (default 600)")
      ->check(CLI::Validator(seconds, ""))
      ->type_name("SECONDS");
  AddBootOnlyOptions(boot, &options->boot);
}

void AddNewCommand(tools::ToolCommandLine *commandLine, BoardOptions *options) {
  CLI::App *fresh = commandLine->AddCommand("new", "lay out a fresh board in DIR, storing the options in board.txt",
                                            "Exit status: 0 done, 64 usage error, 70 board directory error (e.g.\n"
                                            "a board is there already).\n");
  fresh->add_option("DIR", options->directory, "the board directory")->required();
  AddBoardOptions(fresh, options);
}

void ApplyOverrides(const BoardOptions &options, sim::BoardSettings *settings) {
  if (options.boardIdOption->count() > 0) settings->boardId = options.boardId;
  if (options.plugOption->count() > 0) sim::OamPlugSetting::Parse(options.plug, &settings->oamPlug);
}

int Boot(const BoardOptions &options) {
  BootRequest request = options.boot;
  request.directory = options.directory;
  if (request.directory.empty()) {
    const char *env = std::getenv("BOOTSIM_BOARD");
    request.directory = env != nullptr && *env != '\0' ? env : "board";
  }
  if (!OpenOrCreateBoard(request.directory, &request.settings)) return kExitBoardError;
  ApplyOverrides(options, &request.settings);
  request.storeTestRequestWord = options.testRequestOption->count() > 0;
  request.testRequestWord = options.testRequestWord;
  request.maxTimeSeconds = options.maxTimeSeconds;
  return RunBoot(request);
}

int New(const BoardOptions &options) {
  sim::BoardSettings settings;
  ApplyOverrides(options, &settings);
  std::string error;
  if (!sim::CreateBoardDirectory(options.directory, settings, &error)) {
    fmt::print(stderr, "bootsim: {}\n", error);
    return kExitBoardError;
  }
  if (options.testRequestOption->count() > 0) {
    sim::Board board(options.directory, settings);
    board.bootFlash->Write32(TEST_REQUEST_WORD_OFFSET, options.testRequestWord);
  }
  fmt::print("bootsim: new board in {} (board id {})\n", options.directory, settings.boardId);
  return kExitDone;
}

}  // namespace
}  // namespace bootsim

int main(int argc, char **argv) {
  using namespace bootsim;
  tools::ToolCommandLine commandLine("bootsim", mManual, kExitUsage);
  BoardOptions boot;
  BoardOptions fresh;
  FileRequest file;
  HealthRequest health;
  ApplyRequest apply;
  AddBootCommand(&commandLine, &boot);
  AddNewCommand(&commandLine, &fresh);
  AddFileCommands(&commandLine, &file);
  AddHealthCommand(&commandLine, &health);
  std::vector<std::string> fetchArgs;
  std::vector<std::string> netArgs;
  std::vector<std::string> paramsArgs;
  AddFetchCommand(&commandLine, &fetchArgs);
  AddNetCommand(&commandLine, &netArgs);
  AddParamsCommand(&commandLine, &paramsArgs);
  AddApplyCommand(&commandLine, &apply);
  std::vector<std::string> recordArgs;
  std::string bcfDirectory;
  AddRecordCommand(&commandLine, &recordArgs);
  AddBcfCommand(&commandLine, &bcfDirectory);
  UpgradeRequest upgrade;
  std::vector<std::string> testParamsArgs;
  AddUpgradeCommand(&commandLine, &upgrade);
  AddTestParamsCommand(&commandLine, &testParamsArgs);
  MountRequest mount;
  AddMountCommand(&commandLine, &mount);
  std::string flashDirectory;
  AddFlashCommand(&commandLine, &flashDirectory);

  int exitCode = kExitUsage;
  if (!commandLine.Parse(argc, argv, &exitCode)) return exitCode;
  std::string command = commandLine.Command();
  // A board file the models cannot use (a flash image of the wrong size, a
  // card image of another chip or cut short, a file that cannot be opened)
  // ends the command with one line naming the file and the reason.
  try {
    if (command == "boot") return Boot(boot);
    if (command == "new") return New(fresh);
    if (command == "health") return RunHealthCommand(health);
    if (command == "fetch") return RunFetchCommand(fetchArgs);
    if (command == "net") return RunNetCommand(netArgs);
    if (command == "params") return RunParamsCommand(paramsArgs);
    if (command == "apply") return RunApplyCommand(apply);
    if (command == "record") return RunRecordCommand(recordArgs);
    if (command == "bcf") return RunBcfCommand(bcfDirectory);
    if (command == "upgrade") return RunUpgradeCommand(upgrade);
    if (command == "test-params") return RunTestParamsCommand(testParamsArgs);
    if (command == "mount") return RunMountCommand(mount);
    if (command == "flash") return RunFlashCommand(flashDirectory);
    if (IsFileCommand(command)) return RunFileCommand(command, file);
  } catch (const std::exception &failure) {
    std::fflush(stdout);
    fmt::print(stderr, "bootsim: {}\n", failure.what());
    return kExitBoardError;
  }
  return kExitUsage;
}
