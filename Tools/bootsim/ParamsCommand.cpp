/*
 * Shows a board's system parameter area and, with set, changes it through the firmware.
 * RunParamsCommand validates every ip, mask, gw and bootline value before the board is touched.
 * Set then powers a writable StorageBoard, brings up the firmware's parameter state and writes
 * through Drv_SetNeIp and Drv_SaveSysParam. After that, a new Board reads the boot flash, and Show
 * prints both copies and the current record's tagged fields. Set's board is destroyed before that
 * new Board is built.
 */
#include "ParamsCommand.h"

#include <cstdio>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "Devices/BootFlash.h"
#include "ExitCodes.h"
#include "ParamCopies.h"
#include "Net/NetSettings.h"
#include "StorageBoard.h"

#include <Library/BootupCCLib.h>
#include <Records/BootFlashMap.h>
#include <Records/SysParamArea.h>

namespace bootsim {
namespace {

constexpr uint32_t kFlashBase = FLASH_MAPPED_BASE;

int Usage(const std::string &message) {
  std::fprintf(stderr, "bootsim: %s (see bootsim params --help)\n", message.c_str());
  return kExitUsage;
}

// The tag's low byte comes first, and unprintable bytes become '.'. Example: 0x41424344 prints as
// "DCBA".
std::string TagText(uint32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = char(tag >> (8 * i));
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

// Stops at the first NUL or at size, so a field without a terminator stays within its area.
std::string Text(const std::vector<uint8_t> &r, uint32_t offset, size_t size) {
  const char *p = reinterpret_cast<const char *>(r.data() + offset);
  return std::string(p, strnlen(p, size));
}

// Each pair is a tag word at offset followed by its value word at offset + 4. address chooses the
// dotted form with hex added.
void PrintPair(const std::vector<uint8_t> &r, const char *what, uint32_t offset, bool address) {
  uint32_t value = Word(r, offset + 4);
  fmt::print("  {:<10} {}  {}\n", what, TagText(Word(r, offset)),
             address ? fmt::format("{} (0x{:08X})", sim::Ipv4Text(value), value) : fmt::format("0x{:08X}", value));
}

void Show(sim::BootFlash &flash) {
  ParamCopies copies = ReadParamCopies(flash);
  for (const ParamCopy &c : copies.copy) {
    fmt::print("{:<6} 0x{:06X}: {} write count {} checksum 0x{:08X}\n", c.name, c.offset,
               c.valid ? "valid" : "invalid", c.count, Word(c.bytes, SP_OFF_CHECKSUM));
  }
  const ParamCopy *current = copies.current;
  if (current == nullptr) {
    fmt::print("current: none (the next start writes the defaults)\n");
    return;
  }
  const std::vector<uint8_t> &r = current->bytes;
  fmt::print("current: {}\n", current->name);
  fmt::print("  {:<10} {}  \"{}\"\n", "bootline", TagText(Word(r, SP_OFF_BOOT_LINE_TAG)),
             Text(r, SP_OFF_BOOT_LINE, SP_BOOT_LINE_SIZE));
  PrintPair(r, "address", SP_OFF_ADDRESS, true);
  PrintPair(r, "mask", SP_OFF_MASK, true);
  PrintPair(r, "gateway", SP_OFF_GATEWAY, true);
  PrintPair(r, "ne id", SP_OFF_NE_ID, false);
  PrintPair(r, "tens", SP_OFF_TENS, false);
  PrintPair(r, "pibd", SP_OFF_PIBD, true);
  PrintPair(r, "didn", SP_OFF_DIDN, false);
  PrintPair(r, "ditr", SP_OFF_DITR, true);
  PrintPair(r, "ptvd", SP_OFF_PTVD, false);
  PrintPair(r, "sbmt", SP_OFF_SBMT, false);
  PrintPair(r, "ubod", SP_OFF_UBOD, false);
  // The salt is printed as all SP_SALT_SIZE bytes. The hash is cut at 16 bytes or its first NUL.
  fmt::print("  {:<10} {}  \"{}\" salt \"{}\" hash {}...\n", "user", TagText(Word(r, SP_OFF_PASS_TAG1)),
             Text(r, SP_OFF_USER, SP_USER_SIZE),
             std::string(reinterpret_cast<const char *>(r.data() + SP_OFF_SALT), SP_SALT_SIZE),
             Text(r, SP_OFF_PASS_HASH, 16));
  // The flag word is read straight from the flash, at the backup copy's address, whichever copy is
  // current.
  fmt::print("boot-ROM flag word: 0x{:08X}\n", flash.Read32(SYS_PARAM_BACKUP_ADDR - kFlashBase + SP_OFF_BOOT_ROM_FLAG));
}

void SetPair(uint8_t *record, uint32_t offset, uint32_t tag, uint32_t value) {
  std::memcpy(record + offset, &tag, 4);
  std::memcpy(record + offset + 4, &value, 4);
}

// Applies the settings through the firmware: the address with Drv_SetNeIp,
// the other fields into the record and Drv_SaveSysParam.
int Set(const std::string &directory, const sim::BoardSettings &settings, const std::map<std::string, std::string> &set) {
  StorageBoard board(directory, settings, StorageBoard::Card::kWritable);
  // The parameter state must exist before InitBoardParamAreas, which fills it.
  if (SysParamStateCreate() == nullptr) {
    std::fprintf(stderr, "bootsim: the board is out of memory\n");
    return kExitBoardRefused;
  }
  InitBoardParamAreas();
  // record is the firmware's in-memory record, so edits made here are what the later saves store.
  UINT8 *record = SysParamRecord();
  if (record == nullptr) {
    std::fprintf(stderr, "bootsim: the parameter area did not come up\nbootsim: firmware console:\n%s",
                 board.Console().c_str());
    return kExitBoardRefused;
  }
  uint32_t value = 0;
  // Values were already validated in RunParamsCommand, so these parses succeed. value is reused by
  // each one.
  if (set.count("mask") != 0 && sim::ParseIpv4(set.at("mask"), &value)) SetPair(record, SP_OFF_MASK, SP_TAG_MASK, value);
  if (set.count("gw") != 0 && sim::ParseIpv4(set.at("gw"), &value)) {
    SetPair(record, SP_OFF_GATEWAY, SP_TAG_GATEWAY, value);
  }
  // Drv_SetNeIp saves when the address changes; the record's other fields
  // changed here go along in that save.
  bool addressSaves = false;
  int failed = 0;
  if (set.count("ip") != 0 && sim::ParseIpv4(set.at("ip"), &value)) {
    uint32_t tag, stored;
    std::memcpy(&tag, record + SP_OFF_ADDRESS, 4);
    std::memcpy(&stored, record + SP_OFF_ADDRESS + 4, 4);
    // Example: if the record already holds this address under SP_TAG_ADDRESS_SET, Drv_SetNeIp does
    // not save, so addressSaves stays false.
    addressSaves = !(tag == SP_TAG_ADDRESS_SET && stored == value);
    // failed collects every failure as a bool-or, so one failing call is enough to report an
    // error.
    failed |= Drv_SetNeIp(value) != 0;
  }
  // After the address: a line given here is kept as written.
  if (set.count("bootline") != 0) {
    const std::string &line = set.at("bootline");
    // The whole area is cleared first, so a shorter line leaves no tail of the old one. The
    // earlier check caps the line at 255 characters.
    std::memset(record + SP_OFF_BOOT_LINE, 0, SP_BOOT_LINE_SIZE);
    std::memcpy(record + SP_OFF_BOOT_LINE, line.data(), line.size());
    uint32_t tag = SP_TAG_BOOT_LINE;
    std::memcpy(record + SP_OFF_BOOT_LINE_TAG, &tag, 4);
  }
  // A boot line always needs its own save. mask and gw need one only when the address did not
  // already save the record. Example: ip equal to the stored value plus mask=... leads to an
  // explicit Drv_SaveSysParam.
  if (set.count("bootline") != 0 || (set.count("mask") + set.count("gw") != 0 && !addressSaves)) {
    failed |= Drv_SaveSysParam() != 0;
  }
  if (failed) {
    std::fprintf(stderr, "bootsim: saving the parameters failed\nbootsim: firmware console:\n%s",
                 board.Console().c_str());
    return kExitBoardRefused;
  }
  return kExitDone;
}

}  // namespace

int RunParamsCommand(const std::vector<std::string> &args) {
  if (args.empty()) return Usage("params needs DIR");
  // The second argument can only be "set".
  if (args.size() > 1 && args[1] != "set") return Usage("params takes DIR, then set KEY=VALUE...");
  // "set" with no KEY=VALUE after it is rejected.
  if (args.size() == 2) return Usage("set needs at least one KEY=VALUE");
  std::map<std::string, std::string> set;
  for (size_t i = 2; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos) return Usage("settings are KEY=VALUE, e.g. ip=10.1.2.6");
    std::string key = args[i].substr(0, eq);
    std::string value = args[i].substr(eq + 1);
    uint32_t address = 0;
    if (key == "ip" || key == "mask" || key == "gw") {
      if (!sim::ParseIpv4(value, &address)) return Usage(key + " takes an address A.B.C.D, not '" + value + "'");
      if (key == "ip" && (address == 0 || address == 0xFFFFFFFFu)) return Usage("ip cannot be " + value);
    } else if (key == "bootline") {
      if (value.size() > 255u) {
        return Usage("bootline is " + std::to_string(value.size()) + " characters; the area holds 255");
      }
    } else {
      return Usage("unknown setting '" + key + "' (ip, mask, gw, bootline)");
    }
    // A repeated key keeps its last value.
    set[key] = value;
  }
  sim::BoardSettings settings;
  if (!OpenExistingBoard(args[0], &settings)) return kExitBoardError;
  // set is empty only when DIR alone was given, since "set" without settings was already rejected.
  if (!set.empty()) {
    int result = Set(args[0], settings, set);
    if (result != kExitDone) return result;
  }
  sim::Board board(args[0], settings);
  Show(*board.bootFlash);
  return kExitDone;
}

void AddParamsCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args) {
  CLI::App *params = commandLine->AddCommand(
      "params", "show or change the board's system parameter area",
      "Prints both copies of the system parameter area (valid or not, write\n"
      "count, checksum), which one the next start works from, and its settings:\n"
      "boot line, address, mask, gateway, NE ID and the other tags. With\n"
      "'set KEY=VALUE...' the board is powered on and the firmware saves the\n"
      "change: ip=A.B.C.D through Drv_SetNeIp (which also puts the address in the\n"
      "boot line), mask=, gw= and bootline=TEXT (at most 255 characters, kept as\n"
      "written) into the record, saved to both copies. Exit status: 0 done, 1 the\n"
      "save failed, 64 usage error, 70 board directory error.\n");
  params->add_option("DIR [set KEY=VALUE...]", *args, "the board directory, then the settings")->required();
}

}  // namespace bootsim
