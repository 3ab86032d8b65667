/*
 * Reads and writes the board settings file as "key = value" lines, where anything after '#' and
 * blank lines are ignored. Load starts from a default BoardSettings and changes only the keys that
 * appear, so a missing key keeps its default. It stops at the first bad line with an error naming
 * the path and line number, and it leaves *out untouched. Keys that NetSettings recognises are
 * handed to it. Save writes every setting, with comment lines listing the allowed values, in the
 * same form that Load reads back.
 */
#include "Board/BoardSettings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Board/BoardTime.h"
#include "Devices/Nand/NandGeometry.h"

namespace sim {
namespace {

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Base 0 accepts decimal, 0x hex or leading-0 octal, and the *end test rejects trailing text. The
// '-' test is needed because strtoull takes a minus sign and wraps the value instead of failing.
bool ParseUnsigned(const std::string &text, uint64_t max, uint64_t *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || v > max || text[0] == '-') return false;
  *out = v;
  return true;
}

}  // namespace

// Both prefixes are 11 characters long, and the count may run from 0 to 1000000. For example,
// "fail-first:3" gives FailFirst with count 3, while "echo-first:" alone fails because
// ParseUnsigned rejects empty text. On failure *out is not changed.
bool OamPlugSetting::Parse(const std::string &text, OamPlugSetting *out) {
  OamPlugSetting s;
  uint64_t n = 0;
  if (text == "none") {
    s.kind = OamPlugKind::None;
  } else if (text == "echo") {
    s.kind = OamPlugKind::EchoAll;
  } else if (text.rfind("echo-first:", 0) == 0 && ParseUnsigned(text.substr(11), 1000000, &n)) {
    s.kind = OamPlugKind::EchoFirst;
    s.count = unsigned(n);
  } else if (text.rfind("fail-first:", 0) == 0 && ParseUnsigned(text.substr(11), 1000000, &n)) {
    s.kind = OamPlugKind::FailFirst;
    s.count = unsigned(n);
  } else {
    return false;
  }
  *out = s;
  return true;
}

std::string OamPlugSetting::ToString() const {
  switch (kind) {
    case OamPlugKind::None: return "none";
    case OamPlugKind::EchoAll: return "echo";
    case OamPlugKind::EchoFirst: return "echo-first:" + std::to_string(count);
    case OamPlugKind::FailFirst: return "fail-first:" + std::to_string(count);
  }
  // Reached only by an enum value outside the four cases.
  return "none";
}

bool BoardSettings::Load(const std::string &path, BoardSettings *out, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  BoardSettings s;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Everything from '#' on is a comment, so no value can contain '#'.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    // Each check can return fail(...) directly: it fills *error with path:line and yields false.
    auto fail = [&](const std::string &why) {
      *error = path + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (eq == std::string::npos) return fail("expected 'key = value'");
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    uint64_t n = 0;
    if (key == "board_id") {
      // For example, "board_id = 0x5AC" is stored as 1452.
      if (!ParseUnsigned(value, 0xFFFF, &n)) return fail("board_id must be 0..65535");
      s.boardId = uint16_t(n);
    } else if (key == "straps") {
      if (!ParseUnsigned(value, 0xFFFFFFFFu, &n)) return fail("straps must be a 32-bit number");
      s.straps = uint32_t(n);
    } else if (key == "clock") {
      if (!IsBoardClockSetting(value)) return fail("clock must be running or a time YYYY-MM-DD HH:MM:SS (1970..2099)");
      s.clock = value;
    } else if (key == "oam_plug") {
      if (!OamPlugSetting::Parse(value, &s.oamPlug)) {
        return fail("oam_plug must be none, echo, echo-first:N or fail-first:K");
      }
    } else if (key == "nand_chip") {
      // The number must fit in a byte before the NAND model is asked whether that device code is
      // known.
      if (!ParseUnsigned(value, 0xFF, &n) || !NandGeometry::IsKnownDeviceCode(uint8_t(n))) {
        return fail("nand_chip must be the device code of a modelled NAND chip (e.g. 0xDC)");
      }
      s.nandDeviceCode = uint8_t(n);
    } else if (NetSettings::IsNetKey(key)) {
      std::string why;
      if (!s.net.ParseKey(key, value, &why)) return fail(why);
    } else {
      return fail("unknown setting '" + key + "'");
    }
  }
  *out = s;
  return true;
}

bool BoardSettings::Save(const std::string &path, std::string *error) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  // "0x" plus eight hex digits and the terminating NUL fit in 16 bytes, and "0x" plus two digits
  // fit easily in 8.
  char straps_hex[16];
  std::snprintf(straps_hex, sizeof(straps_hex), "0x%08X", straps);
  char nand_hex[8];
  std::snprintf(nand_hex, sizeof(nand_hex), "0x%02X", unsigned(nandDeviceCode));
  out << "# Simulated board settings (edit freely; bootsim options override them for one run)\n"
      << "board_id = " << boardId << "\n"
      << "straps = " << straps_hex << "\n"
      << "# running (kept while off, going on with the host's time) | YYYY-MM-DD HH:MM:SS (the same at every power-on)\n"
      << "clock = " << clock << "\n"
      << "# none | echo | echo-first:N | fail-first:K\n"
      << "oam_plug = " << oamPlug.ToString() << "\n"
      << "# NAND chip by device code: 0xDC (512 MiB), 0xD5 (2 GiB, 8 KiB pages), 0xF2, 0xF1, 0xDA, 0xD3\n"
      << "nand_chip = " << nand_hex << "\n"
      << net.Format();
  // Returns false when any of the writes above failed.
  return bool(out);
}

}  // namespace sim
