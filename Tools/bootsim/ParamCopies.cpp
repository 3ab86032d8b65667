/*
 * Reads both system parameter copies from the boot flash, each at its mapped address minus
 * FLASH_MAPPED_BASE. Each copy is judged by its tag and its additive word checksum.
 * ReadParamCopies then picks the copy the next start uses.
 */
#include "ParamCopies.h"

#include <cstring>

#include <Records/BootFlashMap.h>
#include <Records/SysParamArea.h>

namespace bootsim {
namespace {

bool Valid(const std::vector<uint8_t> &r) {
  uint32_t sum = 0;
  // The checksum is the wrapping 32-bit sum of the words from SP_CHECKSUM_FROM to the end of the
  // record.
  for (uint32_t i = SP_CHECKSUM_FROM; i < SYS_PARAM_SIZE; i += 4) sum += Word(r, i);
  return Word(r, SP_OFF_TAG) == SP_TAG_RECORD && Word(r, SP_OFF_CHECKSUM) == sum;
}

}  // namespace

uint32_t Word(const std::vector<uint8_t> &record, uint32_t offset) {
  uint32_t value;
  // memcpy allows any alignment. The offset plus 4 must lie within the record.
  std::memcpy(&value, record.data() + offset, 4);
  return value;
}

ParamCopies ReadParamCopies(const sim::BootFlash &flash) {
  ParamCopies copies{{{"main", SYS_PARAM_MAIN_ADDR - FLASH_MAPPED_BASE, {}}, {"backup", SYS_PARAM_BACKUP_ADDR - FLASH_MAPPED_BASE, {}}}};
  for (ParamCopy &c : copies.copy) {
    c.bytes.resize(SYS_PARAM_SIZE);
    flash.Read(c.offset, c.bytes.data(), SYS_PARAM_SIZE);
    c.valid = Valid(c.bytes);
    // The write count is read even from an invalid copy, so that it can be shown.
    c.count = Word(c.bytes, SP_OFF_WRITE_COUNT);
  }
  const ParamCopy &main = copies.copy[0], &backup = copies.copy[1];
  if (main.valid) {
    // Example: with both copies valid, main count 5 and backup count 7 select the backup. Equal
    // counts select main.
    copies.current = backup.valid && backup.count > main.count ? &backup : &main;
  } else if (backup.valid) {
    copies.current = &backup;
  }
  return copies;
}

}  // namespace bootsim
