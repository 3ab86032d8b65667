// Register and buffer access of the NAND controller.
#include <Library/DebugLib.h>
#include <Library/BoardBindingLib.h>

#include "NandCtl.h"

// Polls the done bit at most NANDC_WAIT_READS times with no delay in between, so the wait is
// bounded by the number of register reads, not by time.
INT32 NANDC_WaitOpDone(VOID) {
  for (UINT32 Reads = 0; Reads < NANDC_WAIT_READS; Reads++) {
    if ((MmioRead32(NANDC_STATUS) & NANDC_STATUS_DONE) != 0) return NAND_RESULT_SUCCESS;
  }
  DebugPrint(DEBUG_ERROR, "[%dL]fail:nand flash operation is time out!\n", __LINE__);
  return NAND_RESULT_TIMEOUT;
}

// Same bounded poll as NANDC_WaitOpDone, on bit 0 of the ECC engine register.
INT32 NANDC_WaitEccDone(VOID) {
  for (UINT32 Reads = 0; Reads < NANDC_WAIT_READS; Reads++) {
    if ((MmioRead32(NANDC_ECC_ENGINE) & 0x1) != 0) return NAND_RESULT_SUCCESS;
  }
  DebugPrint(DEBUG_ERROR, "[%dL]fail:nand flash operation is time out!\n", __LINE__);
  return NAND_RESULT_TIMEOUT;
}

// Returns 0 when the fail bit is clear, otherwise the eight status bits starting at bit 5, which
// callers pass on as their result.
UINT32 NANDC_ChipFailure(VOID) {
  UINT32 Status = MmioRead32(NANDC_STATUS);
  if ((Status & NANDC_STATUS_CHIP_FAIL) == 0) return 0;
  return (Status >> 5) & 0xFF;
}

// The page's low 16 bits share the low register with the column, and the high register takes the
// rest; page 0x12345 at column 0x800 gives low 0x23450800 and high 0x1.
VOID NANDC_SetAddress(UINT32 Page, UINT32 Column) {
  MmioWrite32(NANDC_ADDR_LOW, (Page << 16) | (Column & 0xFFFF));
  MmioWrite32(NANDC_ADDR_HIGH, Page >> 16);
}

// Requires a device record, since the record's ulOpSetting is ORed into every started operation.
VOID NANDC_Start(UINT32 Code) { MmioWrite32(NANDC_OPERATION, NandDevice()->ulOpSetting | Code); }

// The long variant is chosen when the byte address is at or beyond NANDC_LONG_ADDRESS.
UINT32 NANDC_AddressCode(UINT32 Code, UINT32 LongCode, UINT64 ByteAddress) {
  return ByteAddress >= NANDC_LONG_ADDRESS ? LongCode : Code;
}

// The buffer is moved in 32-bit words; the bytes are assembled here so
// that the memory side may have any alignment.
VOID NANDC_CopyFromBuffer(UINT32 Offset, VOID *Destination, UINT32 Length) {
  UINT8 *Out = (UINT8 *)Destination;
  UINT32 Address = NANDC_BUFFER_BASE + Offset;
  // Word transfers run only while the buffer address is 4-aligned, so an unaligned Offset moves
  // every byte singly; offset 0 with length 10 moves two words (bytes in little-endian order) and
  // then two bytes.
  while (Length >= 4 && (Address & 3) == 0) {
    UINT32 Word = MmioRead32(Address);
    Out[0] = (UINT8)Word;
    Out[1] = (UINT8)(Word >> 8);
    Out[2] = (UINT8)(Word >> 16);
    Out[3] = (UINT8)(Word >> 24);
    Out += 4;
    Address += 4;
    Length -= 4;
  }
  while (Length-- > 0) *Out++ = MmioRead8(Address++);
}

VOID NANDC_CopyToBuffer(UINT32 Offset, CONST VOID *Source, UINT32 Length) {
  CONST UINT8 *In = (CONST UINT8 *)Source;
  UINT32 Address = NANDC_BUFFER_BASE + Offset;
  while (Length >= 4 && (Address & 3) == 0) {
    MmioWrite32(Address, (UINT32)In[0] | ((UINT32)In[1] << 8) | ((UINT32)In[2] << 16) | ((UINT32)In[3] << 24));
    In += 4;
    Address += 4;
    Length -= 4;
  }
  while (Length-- > 0) MmioWrite8(Address++, *In++);
}

VOID NANDC_FillBuffer(UINT32 Offset, UINT8 Value, UINT32 Length) {
  UINT32 Address = NANDC_BUFFER_BASE + Offset;
  // The byte is repeated into all four lanes, e.g. 0xFF becomes 0xFFFFFFFF.
  UINT32 Word = Value * 0x01010101u;
  while (Length >= 4 && (Address & 3) == 0) {
    MmioWrite32(Address, Word);
    Address += 4;
    Length -= 4;
  }
  while (Length-- > 0) MmioWrite8(Address++, Value);
}
