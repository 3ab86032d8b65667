/*
 * Decodes the three-register BCD groups of date and time through one table-driven path. BcdDecode
 * checks and converts one register against its field entry. BcdDecodeThree applies a table of
 * three entries in register order.
 */
#include "Bcd.h"

#include <Library/DebugLib.h>

// A field: its name for the message, the bits of the tens digit kept, and
// its range.
typedef struct {
  CONST CHAR8 *szName;
  UINT8 ucTensMask;
  UINT8 ucMin;
  UINT8 ucMax;
} BCD_FIELD;

static CONST BCD_FIELD mBcdDateFields[3] = {{"day", 0x3, 1, 31}, {"month", 0x1, 1, 12}, {"year", 0xF, 0, 99}};
static CONST BCD_FIELD mBcdTimeFields[3] = {{"seconds", 0x7, 0, 59}, {"minutes", 0x7, 0, 59}, {"hours", 0x3, 0, 23}};

static BOOLEAN BcdDecode(CONST BCD_FIELD *Field, UINT8 Raw, UINT8 *Value) {
  UINT8 Units = Raw & 0x0F;
  // The mask drops the high bits of the tens nibble. For seconds 0x59 this gives tens 5 & 7 = 5,
  // units 9, so the value is 59.
  UINT8 Tens = (Raw >> 4) & Field->ucTensMask;
  UINT8 Decoded = (UINT8)(Units + 10 * Tens);
  // A units nibble above 9 fails, so raw 0x1A is rejected. Only year's full 4-bit mask lets a tens
  // value above 9 through to that test.
  if (Units > 9 || Tens > 9 || Decoded < Field->ucMin || Decoded > Field->ucMax) {
    DebugPrint(DEBUG_ERROR, "\n\rRTC: invalid %a value 0x%x!\n", Field->szName, (UINT32)Raw);
    return FALSE;
  }
  *Value = Decoded;
  return TRUE;
}

static BOOLEAN BcdDecodeThree(CONST BCD_FIELD *Fields, CONST UINT8 *Raw, UINT8 *First, UINT8 *Second, UINT8 *Third) {
  UINT8 Values[3];
  for (UINT32 Index = 0; Index < 3; Index++) {
    // Decoding stops at the first bad field, and values go to local storage first, so the caller's
    // outputs stay untouched on any failure.
    if (!BcdDecode(&Fields[Index], Raw[Index], &Values[Index])) return FALSE;
  }
  *First = Values[0];
  *Second = Values[1];
  *Third = Values[2];
  return TRUE;
}

BOOLEAN BcdDecodeDate(CONST UINT8 *Raw, UINT8 *Day, UINT8 *Month, UINT8 *Year) {
  return BcdDecodeThree(mBcdDateFields, Raw, Day, Month, Year);
}

BOOLEAN BcdDecodeTime(CONST UINT8 *Raw, UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours) {
  return BcdDecodeThree(mBcdTimeFields, Raw, Seconds, Minutes, Hours);
}
