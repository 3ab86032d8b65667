/*
 * Maps member IDs to the names ccpack prints. The RPS and board-type IDs are composed at run time
 * from a base plus the configured code, so they follow the firmware's configuration.
 */
#include "MemberIds.h"

#include <Library/BootupCCLib.h>
#include <Package/PackageFormat.h>

namespace ccpack {

namespace {

// FPGA file IDs the boot file reader picks from the board ID.
const uint32_t kFpgaFileIds[] = {0x10000011u, 0x10000012u, 0x10000013u, 0x10000015u, 0x10000017u};

}  // namespace

// Only the code bits of gRpsFileId are kept, placed under the RPS base.
uint32_t RpsFileId() { return PACKAGE_RPS_ID_BASE | (gRpsFileId & PACKAGE_CODE_MASK); }

uint32_t BoardTypeFileId() { return PACKAGE_BOARD_TYPE_ID_BASE | (gBoardTypeFileId & PACKAGE_CODE_MASK); }

// The tests run in this order, so if two known IDs were equal the earlier name would win. Callers
// print "-" or the bare hex for "".
std::string KnownIdName(uint32_t id) {
  if (id == RpsFileId()) return "rps";
  if (id == PACKAGE_BASE_BIOS_ID) return "basebios";
  if (id == PACKAGE_EXT_BIOS_ID) return "extbios";
  if (id == BoardTypeFileId()) return "boardtype";
  for (uint32_t fpga : kFpgaFileIds) {
    if (id == fpga) return "fpga";
  }
  for (uint32_t logic : gLogicFileIds) {
    if (id == logic) return "logic";
  }
  if (id == PACKAGE_EXTENSION_ENTRY_ID) return "extension entry";
  if (id == PACKAGE_EXTENSION_FILE_ID) return "extension file";
  return "";
}

}  // namespace ccpack
