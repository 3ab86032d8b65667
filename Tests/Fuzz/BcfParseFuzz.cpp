// Arbitrary text as the boot configuration file: the parser reads the file
// the way BootFromBcf hands it over (at most 5119 bytes, NUL behind them)
// and may only ever fill the working set's four fields, each ending within
// its 64 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/BcfParse.h"
#include "ExactBuffer.h"
#include "FuzzBoard.h"

#include <Library/BaseLib.h>

namespace {

// Set-up beyond the board: none; the parser touches only the record it is
// given (its log lines go nowhere in a fuzz run).
fuzz::FuzzBoard &Board() {
  static fuzz::FuzzBoard board;
  return board;
}

bool OnlyTheFourFieldsTerminated(const FlashRec &record) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
  const size_t working = offsetof(FlashRec, stWorkingBootFile);
  const size_t fields[] = {offsetof(BOOT_FILE_SET, szStartupFile), offsetof(BOOT_FILE_SET, szCfgFile),
                           offsetof(BOOT_FILE_SET, szPafFile), offsetof(BOOT_FILE_SET, szPatchFile)};
  for (size_t field : fields) {
    const CHAR8 *path = reinterpret_cast<const CHAR8 *>(bytes + working + field);
    if (AsciiStrnLen(path, BOOT_PATH_SIZE) == BOOT_PATH_SIZE) return false;
  }
  for (size_t i = 0; i < sizeof(FlashRec); ++i) {
    bool inField = false;
    for (size_t field : fields) inField = inField || (i >= working + field && i < working + field + BOOT_PATH_SIZE);
    if (!inField && bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz::ExactBuffer text;
  static FlashRec record;
  fuzz::FuzzBoard &board = Board();
  board.BeginInput();
  size_t used = size < BCF_FILE_SIZE - 1 ? size : BCF_FILE_SIZE - 1;
  uint8_t *bytes = text.Resize(used + 1);
  if (used > 0) std::memcpy(bytes, data, used);
  bytes[used] = 0;
  std::memset(&record, 0, sizeof(record));
  BcfParseText(reinterpret_cast<const CHAR8 *>(bytes), &record);
  if (!OnlyTheFourFieldsTerminated(record)) __builtin_trap();
  board.EndInput();
  return 0;
}
