/*
 * Maps text field names to byte offsets in FlashRec. There are four 32-bit words, and three boot
 * file sets each with four paths, giving 12 path names such as "pre.cfg". FormatRecordFields and
 * SetRecordField walk the same tables, so every printed name can also be set. InvalidRecordReason
 * explains a failed copy as erased, all zero or a CRC mismatch.
 */
#include "RecordFields.h"

#include <cstddef>
#include <cstring>

#include <fmt/format.h>

#include "Common/ParseNumber.h"

#include <Library/BootupCCLib.h>

namespace bootsim {
namespace {

// A field by name and its offset in the record (or in a set).
struct NamedOffset {
  const char *name;
  size_t offset;
};
// A path's place in the record is its set's offset plus its offset within BOOT_FILE_SET.
const NamedOffset mSets[] = {{"working", offsetof(FlashRec, stWorkingBootFile)},
                         {"current", offsetof(FlashRec, stCurrentBootFile)},
                         {"pre", offsetof(FlashRec, stPreBootFile)}};

const NamedOffset mPaths[] = {{"startup", offsetof(BOOT_FILE_SET, szStartupFile)},
                           {"cfg", offsetof(BOOT_FILE_SET, szCfgFile)},
                           {"paf", offsetof(BOOT_FILE_SET, szPafFile)},
                           {"patch", offsetof(BOOT_FILE_SET, szPatchFile)}};

const NamedOffset mWords[] = {{"signal", offsetof(FlashRec, ulStartupFailVersionBackSignal)},
                           {"count", offsetof(FlashRec, ulStartupFailVersionBackCount)},
                           {"hid", offsetof(FlashRec, ulHidPackageRequest)},
                           {"hid_started", offsetof(FlashRec, ulHidPackageStarted)}};

// Reads up to the first NUL or BOOT_PATH_SIZE bytes. Unprintable bytes and the backslash become
// \xNN, so a literal backslash appears as \x5C and cannot be mistaken for an escape.
std::string PathText(const char *field) {
  std::string text;
  for (size_t i = 0; i < BOOT_PATH_SIZE && field[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    text += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, char(c)) : fmt::format("\\x{:02X}", c);
  }
  return text;
}

}  // namespace

std::string FormatRecordFields(const FlashRec &record) {
  const char *bytes = reinterpret_cast<const char *>(&record);
  // The leading space plus each " name=value" indents the words line by two spaces, like the path
  // lines.
  std::string text = " ";
  for (const NamedOffset &word : mWords) {
    uint32_t value = 0;
    // memcpy reads the word at any alignment.
    std::memcpy(&value, bytes + word.offset, sizeof(value));
    text += fmt::format(" {}={}", word.name, value);
  }
  text += "\n";
  for (const NamedOffset &set : mSets) {
    for (const NamedOffset &path : mPaths) {
      text += fmt::format("  {}.{}={}\n", set.name, path.name, PathText(bytes + set.offset + path.offset));
    }
  }
  return text;
}

bool SetRecordField(const std::string &assignment, FlashRec *record, std::string *error) {
  size_t eq = assignment.find('=');
  if (eq == std::string::npos) {
    *error = "'" + assignment + "' is not KEY=VALUE";
    return false;
  }
  std::string key = assignment.substr(0, eq);
  std::string value = assignment.substr(eq + 1);
  char *bytes = reinterpret_cast<char *>(record);
  for (const NamedOffset &word : mWords) {
    if (key != word.name) continue;
    uint64_t number = 0;
    // The limit rejects values above 0xFFFFFFFF, so the cast below loses nothing.
    if (!tools::ParseNumber(value, 0xFFFFFFFFu, &number)) {
      *error = key + " must be a 32-bit number, not '" + value + "'";
      return false;
    }
    uint32_t word32 = uint32_t(number);
    std::memcpy(bytes + word.offset, &word32, sizeof(word32));
    return true;
  }
  for (const NamedOffset &set : mSets) {
    for (const NamedOffset &path : mPaths) {
      if (key != std::string(set.name) + "." + path.name) continue;
      // The value must leave room for the terminating NUL inside BOOT_PATH_SIZE.
      if (value.size() >= BOOT_PATH_SIZE) {
        *error = key + " is longer than 63 characters";
        return false;
      }
      char *field = bytes + set.offset + path.offset;
      // The field is cleared first, so a shorter path leaves no tail of the old one.
      std::memset(field, 0, BOOT_PATH_SIZE);
      std::memcpy(field, value.data(), value.size());
      return true;
    }
  }
  *error = "unknown boot record field '" + key +
           "' (signal, count, hid, hid_started, or working|current|pre.startup|cfg|paf|patch)";
  return false;
}

std::string InvalidRecordReason(const FlashRec &record) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
  bool erased = true, zero = true;
  // "Erased" checks the whole record, but "all zero" checks only from FLASH_REC_CRC_START on.
  for (size_t i = 0; i < sizeof(record); ++i) erased = erased && bytes[i] == 0xFF;
  for (size_t i = FLASH_REC_CRC_START; i < sizeof(record); ++i) zero = zero && bytes[i] == 0;
  // Erased is tested first, so a record of all 0xFF bytes never reaches the zero or CRC tests.
  if (erased) return "erased";
  if (zero) return "all zero";
  UINT16 crc = 0;
  // The CRC covers FLASH_REC_CRC_LENGTH bytes from FLASH_REC_CRC_START, the same range the zero
  // test starts at.
  CalcCrc16(bytes + FLASH_REC_CRC_START, FLASH_REC_CRC_LENGTH, &crc);
  return fmt::format("CRC mismatch (stored 0x{:04X}, computed 0x{:04X})", record.crc, crc);
}

}  // namespace bootsim
