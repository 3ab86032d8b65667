// Arbitrary bytes in the two boot record copies of the boot flash, read
// through FlashRecRead and FlashRecGet (which may repair the main copy).
// The first 1920 input bytes fill the main copy, the next 1920 the backup;
// missing bytes read as erased flash.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/FlashRec.h"
#include "Devices/BootFlash.h"
#include "FuzzBoard.h"

#include <Library/BaseLib.h>

namespace {

// Set-up beyond the board: none; both copies are written whole by every
// input, a repair of the main copy is undone by FuzzBoard.
fuzz::FuzzBoard &Board() {
  static fuzz::FuzzBoard board;
  return board;
}

void FillCopy(sim::BootFlash &flash, uint32_t offset, const uint8_t *data, size_t size) {
  size_t used = size < FLASH_REC_SIZE ? size : FLASH_REC_SIZE;
  if (used > 0) flash.WriteRaw(offset, data, uint32_t(used));
  if (used < FLASH_REC_SIZE) flash.FillRaw(offset + uint32_t(used), uint32_t(FLASH_REC_SIZE - used), 0xFF);
}

// Every path a caller takes from a record FlashRecGet handed out must end
// within its field.
bool PathsTerminated(const FlashRec &record) {
  const BOOT_FILE_SET *sets[] = {&record.stCurrentBootFile, &record.stPreBootFile, &record.stWorkingBootFile};
  for (const BOOT_FILE_SET *set : sets) {
    for (uint32_t field = 0; field < BOOT_FILE_SET_SANITIZED_PATHS; ++field) {
      const CHAR8 *path = reinterpret_cast<const CHAR8 *>(set) + field * BOOT_PATH_SIZE;
      if (AsciiStrnLen(path, BOOT_PATH_SIZE) == BOOT_PATH_SIZE) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzBoard &board = Board();
  board.BeginInput();
  sim::BootFlash &flash = *board.Sim().bootFlash;
  FillCopy(flash, FLASHDESC_ADDR, data, size);
  FillCopy(flash, FLASHDESC_BACK_ADDR, size > FLASH_REC_SIZE ? data + FLASH_REC_SIZE : nullptr,
           size > FLASH_REC_SIZE ? size - FLASH_REC_SIZE : 0);

  FlashRec record;
  INT32 main = FlashRecRead(&record, FLASHDESC_ADDR);
  if (main != 0 && main != -1) __builtin_trap();
  INT32 backup = FlashRecRead(&record, FLASHDESC_BACK_ADDR);

  gFirstConfigMarker = 0;
  INT32 result = FlashRecGet(&record);
  if (result == 0 && !PathsTerminated(record)) __builtin_trap();
  // First configuration exactly when neither copy is valid; a valid backup
  // under a bad main copy has been written over the main copy.
  if ((result == -1) != (main != 0 && backup != 0)) __builtin_trap();
  if (main != 0 && backup == 0 && FlashRecRead(&record, FLASHDESC_ADDR) != 0) __builtin_trap();
  board.EndInput();
  return 0;
}
