/*
 * Computes the table-driven checksum the header describes, building the 256-entry table on the
 * first call. Each call continues from the Sum it is given, so a range can be summed in pieces.
 */
#include "package/BiosSum.h"

#define BIOS_SUM_POLYNOMIAL 0x04C11DB7u

static UINT32 mBiosSumTable[256];
static BOOLEAN mBiosSumTableReady = FALSE;

static VOID BiosSumBuildTable(VOID) {
  for (UINT32 Index = 0; Index < 256; Index++) {
    // The index starts in the top byte. Each of the eight shifts XORs in the polynomial when the
    // bit shifted out was set.
    UINT32 Value = Index << 24;
    for (UINT32 Bit = 0; Bit < 8; Bit++) {
      Value = (Value & 0x80000000u) != 0 ? (Value << 1) ^ BIOS_SUM_POLYNOMIAL : Value << 1;
    }
    mBiosSumTable[Index] = Value;
  }
  mBiosSumTableReady = TRUE;
}

UINT32 CalcBiosSum(CONST VOID *Data, UINT32 Length, UINT32 Sum) {
  if (!mBiosSumTableReady) BiosSumBuildTable();
  CONST UINT8 *Bytes = (CONST UINT8 *)Data;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Sum = mBiosSumTable[Sum >> 24] ^ ((Sum << 8) | Bytes[Index]);
  }
  return Sum;
}
