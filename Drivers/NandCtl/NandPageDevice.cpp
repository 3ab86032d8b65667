// The page-level routines NandCtl describes to its device-registration
// hook and publishes as the NAND page device protocol. Chunk numbers are
// page numbers from the start of the chip.
#include <Library/DebugLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NandCtl.h"

// An inclusive byte range of the chip, stored last byte first.
typedef struct {
  CONST CHAR8 *pcName;
  UINT32 ulLastByte;
  UINT32 ulFirstByte;
} NAND_PARTITION_SPAN;

// Byte spans that NandDescribeDevice turns into block ranges for the chip at hand.
static CONST NAND_PARTITION_SPAN mNandPartitions[NAND_PAGE_DEVICE_PARTITIONS] = {
    {"disk1:", 0x3FFFFFF, 0x0},
    {"disk2:", 0xFFFFFFF, 0x4000000},
    {"disk3:", 0x1FFFFFFF, 0x10000000},
};

// Common checks: a known chip with a supported page size, the chunk on the
// chip, the columns inside the page and its spare, a buffer.
static INT32 CheckColumns(UINT32 Chunk, UINT32 Offset, UINT32 Length, CONST VOID *Buffer) {
  if (NandDevice() == NULL || !NandPageSizeSupported()) return NAND_RESULT_UNSUPPORTED;
  UINT32 RawSize = NandDevice()->ulPageSize + NandDevice()->ulSpareSize;
  // The subtraction form avoids Offset + Length wrapping; with a 2048-byte page and 64-byte spare
  // (raw 2112), offset 2048 allows up to 64 bytes and 65 is refused.
  if (Chunk >= NandPageCount() || Offset > RawSize || Length > RawSize - Offset) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_OUT_OF_RANGE;
  }
  if (Buffer == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_NO_BUFFER;
  }
  return NAND_RESULT_SUCCESS;
}

static INT32 EFIAPI NandPageReadWithSpare(UINT32 Chunk, UINT32 Offset, UINT32 Length, VOID *Buffer,
                                          UINT32 *BitFlips) {
  INT32 Result = CheckColumns(Chunk, Offset, Length, Buffer);
  // A zero length passes the checks and returns success without touching the chip.
  if (Result != NAND_RESULT_SUCCESS || Length == 0) return Result;
  return NandIoRead(Chunk, Offset, Length, (UINT8 *)Buffer, BitFlips);
}

static INT32 EFIAPI NandPageWriteWithSpare(UINT32 Chunk, UINT32 Offset, UINT32 Length, CONST VOID *Buffer) {
  INT32 Result = CheckColumns(Chunk, Offset, Length, Buffer);
  if (Result != NAND_RESULT_SUCCESS || Length == 0) return Result;
  return NandIoWrite(Chunk, Offset, Length, (CONST UINT8 *)Buffer);
}

static INT32 EFIAPI NandPageErase(UINT32 Block) {
  if (NandDevice() == NULL || !NandPageSizeSupported()) return NAND_RESULT_UNSUPPORTED;
  // Block numbers run from 0 to ulBlocks - 1.
  if (Block >= NandDevice()->ulBlocks) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_OUT_OF_RANGE;
  }
  return NandIoEraseBlock(Block);
}

static INT32 EFIAPI NandPageWrite(UINT32 Chunk, CONST VOID *Data) {
  // Without a device the length is 0, but CheckColumns then returns NAND_RESULT_UNSUPPORTED before
  // it matters.
  return NandPageWriteWithSpare(Chunk, 0, NandDevice() != NULL ? NandDevice()->ulPageSize : 0, Data);
}

static INT32 EFIAPI NandPageRead(UINT32 Chunk, VOID *Data, UINT32 *BitFlips) {
  return NandPageReadWithSpare(Chunk, 0, NandDevice() != NULL ? NandDevice()->ulPageSize : 0, Data,
                               BitFlips);
}

static INT32 EFIAPI NandPageWriteSpare(UINT32 Chunk, CONST VOID *Spare) {
  if (NandDevice() == NULL) return NAND_RESULT_UNSUPPORTED;
  // The spare is addressed as the columns right after the page data.
  return NandPageWriteWithSpare(Chunk, NandDevice()->ulPageSize, NandDevice()->ulSpareSize, Spare);
}

static INT32 EFIAPI NandPageReadSpare(UINT32 Chunk, VOID *Spare, UINT32 *BitFlips) {
  if (NandDevice() == NULL) return NAND_RESULT_UNSUPPORTED;
  return NandPageReadWithSpare(Chunk, NandDevice()->ulPageSize, NandDevice()->ulSpareSize, Spare, BitFlips);
}

// Writes the mode register only; it needs no device record.
static INT32 EFIAPI NandPageSet2kMode(VOID) {
  MmioWrite32(NANDC_MODE, NANDC_MODE_2K);
  return NAND_RESULT_SUCCESS;
}

static INT32 EFIAPI NandPageGetFactoryMark(UINT32 Chunk, UINT8 *Mark) {
  // With offset and length 0, only the device, the chunk number and Mark are checked.
  INT32 Result = CheckColumns(Chunk, 0, 0, Mark);
  if (Result != NAND_RESULT_SUCCESS) return Result;
  return NandIoReadFactoryMark(Chunk, Mark);
}

// The description is zeroed first, so PartitionCount starts at 0 and unused routine and partition
// slots stay NULL.
VOID NandDescribeDevice(CONST NAND_DEVICE_RECORD *Record, NAND_PAGE_DEVICE_PROTOCOL *Description) {
  gBS->SetMem(Description, sizeof(*Description), 0);
  Description->Magic = NAND_PAGE_DEVICE_MAGIC;
  Description->ReadWithSpare = NandPageReadWithSpare;
  Description->WriteWithSpare = NandPageWriteWithSpare;
  Description->Erase = NandPageErase;
  Description->Write = NandPageWrite;
  Description->Read = NandPageRead;
  Description->WriteSpare = NandPageWriteSpare;
  Description->ReadSpare = NandPageReadSpare;
  Description->Set2kMode = NandPageSet2kMode;
  Description->GetFactoryMark = NandPageGetFactoryMark;
  Description->Name = Record->pcName;
  Description->PageSize = Record->ulPageSize;
  Description->SpareSize = Record->ulSpareSize;
  // The user spare is what remains after NANDC_ECC_SPARE_BYTES, and 0 when the spare is not
  // larger.
  Description->UserSpareSize = Record->ulSpareSize > NANDC_ECC_SPARE_BYTES ? Record->ulSpareSize - NANDC_ECC_SPARE_BYTES : 0;
  Description->PagesPerBlock = Record->ulPagesPerBlock;
  Description->BlockSize = Record->ulBlockSize;
  Description->BlockCount = Record->ulBlocks;
  Description->ChipSizeMiB = Record->ulChipSizeMiB;
  Description->WriteProtected = Record->ulWriteProtected;
  // A zero block size, as left by the zeroed record, gives no partitions and avoids dividing by
  // zero.
  if (Record->ulBlockSize == 0) return;
  for (UINT32 Index = 0; Index < NAND_PAGE_DEVICE_PARTITIONS; Index++) {
    CONST NAND_PARTITION_SPAN *Span = &mNandPartitions[Index];
    UINT32 First = Span->ulFirstByte / Record->ulBlockSize;
    UINT32 Last = Span->ulLastByte / Record->ulBlockSize;
    // With 0x20000-byte blocks and 512 blocks, a span starting at byte 0x4000000 starts at block
    // 512 and is skipped; a span whose last block lies beyond the chip is cut at block 511.
    if (First >= Record->ulBlocks) continue;  // beyond a small chip
    if (Last >= Record->ulBlocks) Last = Record->ulBlocks - 1;
    NAND_PAGE_PARTITION *Partition = &Description->Partitions[Description->PartitionCount++];
    Partition->Name = Span->pcName;
    Partition->FirstBlock = First;
    Partition->LastBlock = Last;
  }
}

// Returns 0 or -1; only the magic and eight routines are tested, GetFactoryMark and the sizes are
// not.
INT32 NandRegisterDevice(CONST NAND_PAGE_DEVICE_PROTOCOL *Description) {
  if (Description == NULL || Description->Magic != NAND_PAGE_DEVICE_MAGIC) return -1;
  if (Description->ReadWithSpare == NULL || Description->WriteWithSpare == NULL || Description->Erase == NULL ||
      Description->Write == NULL || Description->Read == NULL || Description->WriteSpare == NULL ||
      Description->ReadSpare == NULL || Description->Set2kMode == NULL) {
    return -1;
  }
  return 0;
}
