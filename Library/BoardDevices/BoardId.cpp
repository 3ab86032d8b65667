#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>

#define BOARD_ID_REGISTER 0x74000000u
#define BOARD_ID_1460 1460u
#define BOARD_ID_1466 1466u

UINT16 ReadBoardId(VOID) {
  UINT16 BoardId = MmioRead16(BOARD_ID_REGISTER);
  if (BoardId == BOARD_ID_1460 || BoardId == BOARD_ID_1466) return BOARD_ID_1452;
  return BoardId;
}
