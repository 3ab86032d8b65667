/*
 * Accesses board control register n as the high byte of the 16-bit word at the base plus 2n, with
 * a sign-extended read for callers.
 */
#include "package/BoardControl.h"

#include <Library/BoardBindingLib.h>

UINT8 FpgaRegRead(UINT32 Register) { return (UINT8)(MmioRead16(BOARD_CONTROL_BASE + 2u * Register) >> 8); }

VOID FpgaRegWrite(UINT32 Register, UINT8 Value) {
  MmioWrite16(BOARD_CONTROL_BASE + 2u * Register, (UINT16)((UINT16)Value << 8));
}

INT32 BoardControlRead(UINT32 Register) { return (INT32)(INT8)FpgaRegRead(Register); }
