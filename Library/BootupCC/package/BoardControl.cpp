#include "package/BoardControl.h"

#include <Library/BoardBindingLib.h>

INT32 BoardControlRead(UINT32 Register) {
  UINT16 Word = MmioRead16(BOARD_CONTROL_BASE + 2u * Register);
  return (INT32)(INT8)(UINT8)(Word >> 8);
}
