/*
 * Reads the board identifier register and folds two identifiers into a third.
 */
#include <Library/BoardDevicesLib.h>

#include <Library/BoardBindingLib.h>

UINT16 ReadBoardId(VOID) {
  UINT16 BoardId = MmioRead16(BOARD_ID_REGISTER);
  // Callers comparing against BOARD_ID_1452 therefore match all three identifiers.
  if (BoardId == BOARD_ID_1460 || BoardId == BOARD_ID_1466) return BOARD_ID_1452;
  return BoardId;
}
