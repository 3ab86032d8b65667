// After a load: mark the logic as ours and hand it the board's straps (and
// on board 1452 the fields of the slot word).
#include "FpgaLoad.h"

#define BOARD_1452 1452u
// Boards that carry board 1452's logic.
#define BOARD_1460 1460u
#define BOARD_1466 1466u

static BOOLEAN IsBoard1452(VOID) {
  UINT16 BoardId = MmioRead16(BOARD_ID_REGISTER);
  return BoardId == BOARD_1452 || BoardId == BOARD_1460 || BoardId == BOARD_1466;
}

// Bits First, First - 1, ... of Value (Count of them) as bits 0, 1, ...:
// the logic takes the straps in the reverse order.
static UINT8 BitsDownFrom(UINT32 Value, UINT32 First, UINT32 Count) {
  UINT8 Result = 0;
  for (UINT32 Index = 0; Index < Count; ++Index) Result |= (UINT8)(((Value >> (First - Index)) & 1u) << Index);
  return Result;
}

static VOID HandOverSlotWord(VOID) {
  UINT16 Slot = MmioRead16(BOARD_SLOT_WORD);
  FpgaRegWrite(FPGA_REG_SLOT_BIT_0, (UINT8)(Slot & 0x1u));
  FpgaRegWrite(FPGA_REG_SLOT_BITS_1_5, (UINT8)((Slot >> 1) & 0x1Fu));
  FpgaRegWrite(FPGA_REG_SLOT_BITS_6_12, (UINT8)((Slot >> 6) & 0x7Fu));
  FpgaRegWrite(FPGA_REG_SLOT_BITS_13_15, (UINT8)((Slot >> 13) & 0x7u));
}

VOID FpgaHandOverStraps(VOID) {
  UINT32 Straps = MmioRead32(BOARD_STRAPS);
  FpgaRegWrite(FPGA_REG_STRAP_HANDOVER, (UINT8)(FpgaRegRead(FPGA_REG_STRAP_HANDOVER) | 0x2u));
  FpgaRegWrite(FPGA_REG_LOADED_MARKER, FPGA_LOADED_MARKER);
  if (IsBoard1452()) {
    FpgaRegWrite(FPGA_REG_BOARD_1452_MODE, 0);
    HandOverSlotWord();
    FpgaRegWrite(FPGA_REG_STRAPS_LOW, BitsDownFrom(Straps, 6, 4));
    FpgaRegWrite(FPGA_REG_STRAPS_HIGH, BitsDownFrom(Straps, 11, 5));
  } else {
    FpgaRegWrite(FPGA_REG_STRAPS_LOW, BitsDownFrom(Straps, 5, 4));
    FpgaRegWrite(FPGA_REG_STRAPS_HIGH, BitsDownFrom(Straps, 10, 5));
  }
}
