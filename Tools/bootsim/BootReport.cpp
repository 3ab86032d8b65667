/*
 * Prints the board report that comes before the outcome line. PrintBootReport prints a headline
 * for the outcome, then the search array slots read from shared RAM, the LED report, the boot
 * record and the flash write totals. FlashWrites::Add adds each area's program operations from the
 * boot flash activity counters; BootBoard calls it after every boot, so the totals span warm
 * restarts.
 */
#include "BootReport.h"

#include <cstring>

#include <fmt/format.h>

#include "Devices/BootFlash.h"

#include "LedReport.h"

#include <Records/BootFlashMap.h>
#include <Records/FlashRec.h>
#include <Records/SharedArea.h>

namespace bootsim {
namespace {

// The startup error texts, as the firmware holds them (without the newline).
const char *const mErrorTexts[] = {
    "The board start normally.",       "Reading FLASH description error.", "Startup error record buffer full.",
    "The packer length check error.",  "The packer open error.",           "The packer CRC check error.",
    "The packer BIN id error.",        "The packer BIN CRC error.",        "Update the extbios error.",
    "Update the basebios error.",      "The rps file check error.",        "The rps file uncompress error.",
    "The 150e logic load error.",      "The FPGA logic load error.",       "The CPLD logic load error.",
    "Max error number.",
};

std::string ErrorText(uint8_t code) {
  // The table holds 16 texts, so codes 16 and above print as "(unknown code)".
  return code < sizeof(mErrorTexts) / sizeof(mErrorTexts[0]) ? mErrorTexts[code] : "(unknown code)";
}

void PrintSearchArray(sim::Board &board) {
  const uint32_t base = SHARED_AREA_TOP - SHARED_SEARCH_ARRAY_FROM_END;
  for (uint32_t slot = 0; slot < SEARCH_ARRAY_SLOTS; ++slot) {
    const uint8_t *bytes = board.memory.Map(base + slot * SEARCH_ARRAY_SLOT_SIZE, SEARCH_ARRAY_SLOT_SIZE);
    // The slot's path is at most its first 61 bytes; bytes 61 to 63 hold the slot's three error
    // codes.
    std::string path(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), 61));
    bool occupied = path.rfind("cfcard:", 0) == 0 || path.rfind("ofs1", 0) == 0;
    fmt::print("bootsim: search array slot {}: {} errors {} {} {}\n", slot, occupied ? path : "(free)", bytes[61],
               bytes[62], bytes[63]);
    for (int i = 2; i >= 0; --i) {
      // Byte 63 is the first attempt of the slot, 61 the third.
      if (bytes[61 + i] != 0) {
        // Attempts count on across slots: in slot 1, byte 63 is attempt 4 and byte 61 is attempt
        // 6. A zero byte is an attempt with no error recorded and is skipped.
        fmt::print("bootsim:   attempt {}: {} {}\n", slot * 3 + (3 - i), bytes[61 + i], ErrorText(bytes[61 + i]));
      }
    }
  }
}

void PrintBootRecord(const sim::Board &board) {
  FlashRec record;
  board.bootFlash->Read(FLASH_BOOT_RECORD_OFFSET, &record, sizeof(record));
  fmt::print("bootsim: boot record: working {} signal {} count {}\n",
             record.stWorkingBootFile.szStartupFile[0] != '\0' && record.stWorkingBootFile.szStartupFile[0] != '\xFF'
                 ? std::string(record.stWorkingBootFile.szStartupFile, strnlen(record.stWorkingBootFile.szStartupFile, 63))
                 : "(none)",
             record.ulStartupFailVersionBackSignal, record.ulStartupFailVersionBackCount);
}

}  // namespace

void FlashWrites::Add(const sim::Board &board) {
  const sim::BootFlash &flash = *board.bootFlash;
  // Both copies of the boot record count, so one record update written to the primary and the
  // backup adds two or more operations.
  bootRecord += flash.ActivityIn(FLASH_BOOT_RECORD_OFFSET, FLASH_BOOT_RECORD_OFFSET + FLASH_REC_SIZE).programOps +
                flash.ActivityIn(FLASH_BOOT_RECORD_BACKUP_OFFSET, FLASH_BOOT_RECORD_BACKUP_OFFSET + FLASH_REC_SIZE)
                    .programOps;
  // The extended BIOS range ends where the boot ROM flag area begins, and the base BIOS range ends
  // at the test area.
  extBios += flash.ActivityIn(FLASH_EXT_BIOS_OFFSET, FLASH_BOOT_ROM_FLAG_OFFSET).programOps;
  baseBios += flash.ActivityIn(FLASH_BASE_BIOS_OFFSET, FLASH_TEST_AREA_OFFSET).programOps;
}

void PrintBootReport(const BootReportInput &input) {
  // The const is cast away because PrintSearchArray maps memory through a non-const board.
  sim::Board &board = const_cast<sim::Board &>(*input.board);
  std::fflush(stdout);
  fmt::print("\n");
  switch (input.end.outcome) {
    case sim::RunOutcome::OsStarted: fmt::print("bootsim: package started: {}\n", input.package); break;
    case sim::RunOutcome::Returned: fmt::print("bootsim: every source failed\n"); break;
    default: fmt::print("bootsim: no package started\n"); break;
  }
  PrintSearchArray(board);
  PrintLedReport(stdout, *board.statusLeds);
  PrintBootRecord(board);
  fmt::print("bootsim: flash writes: boot record {}, ExtBios {}, BaseBios {}\n", input.writes.bootRecord,
             input.writes.extBios, input.writes.baseBios);
}

}  // namespace bootsim
