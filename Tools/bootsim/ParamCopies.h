// The two copies of the system parameter area as the boot flash holds
// them, judged by the board's checksum rule (written out here on its own,
// so that bootsim checks the firmware instead of repeating it), and the
// copy the next start works from. Shared by params and flash.
#pragma once

#include <cstdint>
#include <vector>

#include "Devices/BootFlash.h"

namespace bootsim {

struct ParamCopy {
  const char *name;  // "main" or "backup"
  uint32_t offset;   // in the boot flash
  std::vector<uint8_t> bytes;
  bool valid = false;
  uint32_t count = 0;  // write count
};

struct ParamCopies {
  ParamCopy copy[2];  // main, backup
  // The valid one, the newer when both are (equal counts: main); NULL
  // when neither is valid (the next start writes the defaults).
  const ParamCopy *current = nullptr;
};

ParamCopies ReadParamCopies(const sim::BootFlash &flash);

// The little-endian word at offset of a record.
uint32_t Word(const std::vector<uint8_t> &record, uint32_t offset);

}  // namespace bootsim
