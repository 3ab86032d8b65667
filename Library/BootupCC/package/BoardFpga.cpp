/*
 * Chooses the FPGA logic member and the loader mode for a board. SelectBoardFpgaFileId stores the
 * member's ID in gBoardFpgaFileId, which keeps its previous value on boards with no entry.
 */
#include "package/BoardFpga.h"

#include <Library/BoardBindingLib.h>
#include <Protocol/FpgaLoader.h>

#include "package/BoardId.h"

UINT32 BoardFpgaFileIdFor(UINT16 BoardId, UINT32 Straps, UINT32 Current) {
  switch (BoardId) {
    case BOARD_ID_1452:
      return FPGA_FILE_ID_1452;
    case BOARD_ID_1461:
      // Example: straps 0x7C masked with 0x3C give 0x3C, so all four are set and the variant logic
      // is chosen; straps 0x1C give 0x1C and the plain 1461 logic.
      return (Straps & BOARD_1461_VARIANT_STRAPS) == BOARD_1461_VARIANT_STRAPS ? FPGA_FILE_ID_1461_VARIANT
                                                                               : FPGA_FILE_ID_1461;
    case BOARD_ID_1477:
    case BOARD_ID_1484:
      return FPGA_FILE_ID_1477_1484;
    case BOARD_ID_1462:
      return FPGA_FILE_ID_1462;
    default:
      return Current;
  }
}

UINT32 BoardFpgaLoadMode(UINT16 BoardId) {
  return BoardId == BOARD_ID_1477 || BoardId == BOARD_ID_1484 ? FPGA_LOAD_MODE_BIT_REVERSED : FPGA_LOAD_MODE_AS_IS;
}

VOID SelectBoardFpgaFileId(VOID) {
  gBoardFpgaFileId = BoardFpgaFileIdFor(ReadBoardId(), MmioRead32(BOARD_STRAPS_REGISTER), gBoardFpgaFileId);
}
