#include "FlashCommand.h"

#include <array>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "Board/Board.h"
#include "Devices/BootFlash.h"

#include <Library/BootupCCLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Records/BootFlashMap.h>
#include <Records/FlashRec.h>
#include <Records/SysParamArea.h>

#include "ExitCodes.h"
#include "ParamCopies.h"
#include "RecordFields.h"
#include "StorageBoard.h"

namespace bootsim {
namespace {

constexpr uint32_t mBiosImageBytes = 0x100000;
constexpr uint32_t mBiosSumBytes = 0xFFFFC;
constexpr uint32_t mBiosVersionBytes = 256;
constexpr uint32_t mBootRomFlagValid = 0x5A5A5A5Au;
constexpr uint32_t mUpgradeDone = 0x0FF0C33Cu;
constexpr uint32_t mTestParamRecordBytes = 90;
constexpr uint32_t mMarkerBlockBytes = 0x20000;

std::vector<uint8_t> ReadArea(const sim::BootFlash &flash, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  flash.Read(offset, bytes.data(), length);
  return bytes;
}

bool Erased(const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) {
    if (b != 0xFF) return false;
  }
  return true;
}

// The BIOS image checksum, written out here from its definition (MSB-first
// CRC-32 table, augmented form, no final XOR) so that bootsim checks the
// firmware's figure instead of repeating its code.
uint32_t BiosSum(const uint8_t *data, uint32_t length) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; bit++) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; i++) sum = table[sum >> 24] ^ ((sum << 8) | data[i]);
  return sum;
}

// Printable text up to the first NUL, at most max characters.
std::string Printable(const uint8_t *bytes, size_t size, size_t max = 48) {
  std::string text;
  for (size_t i = 0; i < size && bytes[i] != 0; i++) {
    if (text.size() == max) return text + "...";
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '?';
  }
  return text;
}

void Line(uint32_t offset, const std::string &size, const std::string &area, const std::string &holds) {
  fmt::print("0x{:06X}  {:<8}  {:<22}  {}\n", offset, size, area, holds);
}

std::string BiosHolds(const sim::BootFlash &flash, uint32_t offset) {
  std::vector<uint8_t> image = ReadArea(flash, offset, mBiosImageBytes);
  if (Erased(image)) return "erased";
  return fmt::format("\"{}\" checksum 0x{:08X}", Printable(image.data(), mBiosVersionBytes),
                     BiosSum(image.data(), mBiosSumBytes));
}

std::string BootRomFlag(uint32_t word) {
  if (word == mBootRomFlagValid) return "0x5A5A5A5A: valid (the extended BIOS was written whole)";
  if (word == 0) return "0x00000000: writing (an extended BIOS write began and did not finish)";
  if (word == 0xFFFFFFFFu) return "0xFFFFFFFF: never set";
  return fmt::format("0x{:08X}: neither value the boot ROM knows", word);
}

std::string TestWords(const sim::BootFlash &flash) {
  uint32_t request = flash.Read32(TEST_REQUEST_WORD_OFFSET);
  bool record = !Erased(ReadArea(flash, TEST_PARAM_RECORD_OFFSET, mTestParamRecordBytes));
  return fmt::format("boot word 0x{:08X}, request word 0x{:08X}{}, KR flag 0x{:08X}, parameter record {}",
                     flash.Read32(TEST_BOOT_WORD_OFFSET), request,
                     request == TEST_MODE_MAGIC ? " (asks for test mode)" : "", flash.Read32(KR_FLAG_WORD_OFFSET),
                     record ? "written" : "erased");
}

std::string ParamHolds(const ParamCopies &copies, int index) {
  const ParamCopy &copy = copies.copy[index];
  // The backup copy's area also holds the boot-ROM flag word.
  std::vector<uint8_t> record = copy.bytes;
  std::memset(record.data() + SP_OFF_BOOT_ROM_FLAG, 0xFF, 4);
  if (Erased(record)) return "erased";
  return fmt::format("{}, write count {}{}", copy.valid ? "valid" : "invalid", copy.count,
                     copies.current == &copy ? " (current)" : "");
}

std::string Path(const CHAR8 *path) { return path[0] == '\0' ? "-" : Printable(reinterpret_cast<const uint8_t *>(path), 63, 63); }

// Through the firmware's own FlashRecRead, as the boot flow reads it.
std::string RecordHolds(uint32_t offset) {
  FlashRec record;
  std::memset(&record, 0, sizeof(record));
  INT32 result = FlashRecRead(&record, offset);
  if (result != 0 && result != -1) return fmt::format("unreadable (status 0x{:08X})", uint32_t(result));
  if (result != 0) return "invalid: " + InvalidRecordReason(record);
  return fmt::format("valid: working {}, current {}, pre {}; signal {} count {}",
                     Path(record.stWorkingBootFile.szStartupFile), Path(record.stCurrentBootFile.szStartupFile),
                     Path(record.stPreBootFile.szStartupFile), record.ulStartupFailVersionBackSignal,
                     record.ulStartupFailVersionBackCount);
}

std::string MarkerHolds(const sim::BootFlash &flash, uint32_t offset) {
  uint32_t word = flash.Read32(offset);
  if (word == mUpgradeDone) return "0x0FF0C33C: upgrade done";
  if (Erased(ReadArea(flash, offset, mMarkerBlockBytes))) return "erased: no upgrade marked";
  return fmt::format("0x{:08X}: no upgrade marked", word);
}

std::string WrittenOrErased(const sim::BootFlash &flash, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> bytes = ReadArea(flash, offset, length);
  if (Erased(bytes)) return "erased";
  std::string text = Printable(bytes.data(), bytes.size());
  return text.size() >= 4 ? "written: \"" + text + "\"" : "written";
}

}  // namespace

void AddFlashCommand(tools::ToolCommandLine *commandLine, std::string *directory) {
  CLI::App *flash = commandLine->AddCommand(
      "flash", "print the boot flash map with what each area holds",
      "One line per area of the 16 MiB boot flash: offset, size, area and what\n"
      "it holds: both BIOSes (version text, checksum), the boot-ROM flag, the\n"
      "test area's words, both copies of the system parameter area and of the\n"
      "boot record (valid or why not, the current one, the package sets), the\n"
      "upgrade-done markers. Reads the flash only; the boot record through the\n"
      "firmware's FlashRecRead. Exit status: 0 done, 64 usage error, 70 board\n"
      "directory error.\n");
  flash->add_option("DIR", *directory, "the board directory")->required();
}

int RunFlashCommand(const std::string &directory) {
  sim::BoardSettings settings;
  if (!OpenExistingBoard(directory, &settings)) return kExitBoardError;
  sim::Board board(directory, settings);
  UefiLibConstructor(nullptr, board.core.SystemTable());
  const sim::BootFlash &flash = *board.bootFlash;
  ParamCopies params = ReadParamCopies(flash);

  fmt::print("boot flash of {} (16 MiB, mapped at 0x{:08X})\n", directory, FLASH_MAPPED_BASE);
  fmt::print("{:<8}  {:<8}  {:<22}  {}\n", "offset", "size", "area", "holds");
  Line(FLASH_BASE_BIOS_OFFSET, "2 MiB", "base BIOS", BiosHolds(flash, FLASH_BASE_BIOS_OFFSET));
  Line(FLASH_TEST_AREA_OFFSET, "512 KiB", "test area", TestWords(flash));
  Line(FLASH_SYS_PARAM_OFFSET, "128 KiB", "parameters (main)", ParamHolds(params, 0));
  Line(FLASH_EXT_BIOS_OFFSET, "2 MiB", "extended BIOS", BiosHolds(flash, FLASH_EXT_BIOS_OFFSET));
  Line(FLASH_SYS_PARAM_BACKUP_OFFSET, "128 KiB", "parameters (backup)", ParamHolds(params, 1));
  Line(FLASH_BOOT_ROM_FLAG_OFFSET, "4 B", "boot-ROM flag", BootRomFlag(flash.Read32(FLASH_BOOT_ROM_FLAG_OFFSET)));
  Line(FLASH_MANU_INFO_OFFSET, "256 KiB", "manufacturing info", WrittenOrErased(flash, FLASH_MANU_INFO_OFFSET, 4096));
  Line(FLASH_UPGRADE_MARKER_OFFSET, "128 KiB", "upgrade marker", MarkerHolds(flash, FLASH_UPGRADE_MARKER_OFFSET));
  Line(FLASH_UPGRADE_MARKER_BACKUP_OFFSET, "128 KiB", "upgrade marker (copy)",
       MarkerHolds(flash, FLASH_UPGRADE_MARKER_BACKUP_OFFSET));
  Line(FLASH_APP_INFO_OFFSET, "384 KiB", "application info", WrittenOrErased(flash, FLASH_APP_INFO_OFFSET, 4096));
  Line(FLASH_BOOT_RECORD_OFFSET, "1920 B", "boot record (main)", RecordHolds(FLASH_BOOT_RECORD_OFFSET));
  Line(FLASH_BOOT_RECORD_BACKUP_OFFSET, "1920 B", "boot record (backup)", RecordHolds(FLASH_BOOT_RECORD_BACKUP_OFFSET));
  return kExitDone;
}

}  // namespace bootsim
