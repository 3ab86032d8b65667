// Page reads, programs and erases through the controller: one transfer for
// 2048-byte pages and for column ranges, the four-sector sequence for whole
// 8192-byte pages. Callers have checked page numbers and buffers.
#include <Library/DebugLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NandCtl.h"

// Requires a device record; the count is a UINT32 product of blocks and pages per block.
UINT32 NandPageCount(VOID) { return NandDevice()->ulBlocks * NandDevice()->ulPagesPerBlock; }

// Only 2048- and 8192-byte pages pass; any other size is printed and refused.
BOOLEAN NandPageSizeSupported(VOID) {
  UINT32 PageSize = NandDevice()->ulPageSize;
  if (PageSize == 2048 || PageSize == 8192) return TRUE;
  DebugPrint(DEBUG_ERROR, "don't support this page_size: %x !\n\r", PageSize);
  return FALSE;
}

// Pages of exactly NAND_SECTORS_PER_PAGE sectors take the sector-by-sector paths below.
static BOOLEAN IsSectorPage(VOID) { return NandDevice()->ulPageSize == NAND_SECTORS_PER_PAGE * NAND_SECTOR_SIZE; }

static UINT32 PageMode(VOID) { return IsSectorPage() ? NANDC_MODE_8K : NANDC_MODE_2K; }

// Widened before multiplying, so page 0x100000 with 8192-byte pages gives 0x200000000 instead of
// wrapping.
static UINT64 PageByteAddress(UINT32 Page) { return (UINT64)Page * NandDevice()->ulPageSize; }

// Outcome of a finished read step: the chip's failure bits, an ECC failure,
// or success (noting corrected bit errors).
static INT32 ReadOutcome(UINT32 *BitFlips) {
  UINT32 Failure = NANDC_ChipFailure();
  if (Failure != 0) return (INT32)Failure;
  UINT32 Ecc = MmioRead32(NANDC_ECC_RESULT);
  if ((Ecc & NANDC_ECC_UNCORRECTABLE) != 0) return NAND_RESULT_ECC_UNCORRECTABLE;
  // Only sets a flag of 1, not a count, and never clears it; callers see what an earlier step left
  // unless they reset it.
  if ((Ecc & NANDC_ECC_CORRECTED_MASK) != 0 && BitFlips != NULL) *BitFlips = 1;
  return NAND_RESULT_SUCCESS;
}

// An ECC failure still delivers the bytes; other failures stop the read.
static BOOLEAN ReadDelivers(INT32 Result) {
  return Result == NAND_RESULT_SUCCESS || Result == NAND_RESULT_ECC_UNCORRECTABLE;
}

// The transfer's bytes start at buffer offset 0 whatever Column is, so they are copied from there;
// after an uncorrectable ECC result the bytes are still copied and that result returned.
static INT32 ReadSingle(UINT32 Page, UINT32 Column, UINT32 Length, UINT8 *Buffer, UINT32 *BitFlips) {
  MmioWrite32(NANDC_MODE, PageMode());
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_READ);
  NANDC_SetAddress(Page, Column);
  MmioWrite32(NANDC_LENGTH, Length);
  NANDC_Start(NANDC_AddressCode(NANDC_OP_READ, NANDC_OP_READ_LONG, PageByteAddress(Page)));
  INT32 Result = NANDC_WaitOpDone();
  if (Result != NAND_RESULT_SUCCESS) return Result;
  Result = ReadOutcome(BitFlips);
  if (ReadDelivers(Result)) NANDC_CopyFromBuffer(0, Buffer, Length);
  return Result;
}

// The four sectors of an 8192-byte page, Step bytes each, into Out.
static INT32 ReadSectors(UINT32 Page, UINT8 *Out, UINT32 Step, UINT32 *BitFlips) {
  MmioWrite32(NANDC_MODE, NANDC_MODE_8K);
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_READ);
  NANDC_SetAddress(Page, 0);
  MmioWrite32(NANDC_LENGTH, Step);
  // The sector register stays 0 until it is set to 1 just before the last step.
  MmioWrite32(NANDC_SECTOR, 0);
  INT32 Worst = NAND_RESULT_SUCCESS;
  for (UINT32 Sector = 0; Sector < NAND_SECTORS_PER_PAGE; Sector++) {
    if (Sector == NAND_SECTORS_PER_PAGE - 1) MmioWrite32(NANDC_SECTOR, 1);
    NANDC_Start(Sector == 0 ? NANDC_OP_SECTOR_READ_FIRST : NANDC_OP_SECTOR_READ_NEXT);
    INT32 Result = NANDC_WaitOpDone();
    if (Result != NAND_RESULT_SUCCESS) return Result;
    Result = ReadOutcome(BitFlips);
    if (!ReadDelivers(Result)) return Result;
    // An uncorrectable sector is remembered, but the remaining sectors are still read and
    // delivered.
    if (Result != NAND_RESULT_SUCCESS) Worst = Result;
    NANDC_CopyFromBuffer(0, Out + Sector * Step, Step);
  }
  return Worst;
}

// A sector page read from column 0 with at least a page goes sector by sector; any other request
// is a single transfer.
INT32 NandIoRead(UINT32 Page, UINT32 Column, UINT32 Length, UINT8 *Buffer, UINT32 *BitFlips) {
  CONST NAND_DEVICE_RECORD *Device = NandDevice();
  if (!IsSectorPage() || Column != 0 || Length < Device->ulPageSize) {
    return ReadSingle(Page, Column, Length, Buffer, BitFlips);
  }
  if (Length == Device->ulPageSize) return ReadSectors(Page, Buffer, NAND_SECTOR_SIZE, BitFlips);

  // With spare: each sector step brings its share of the spare along.
  UINT8 *Whole = NULL;
  // Four steps of Step bytes fill page plus spare when the spare size divides by four; e.g. a
  // 448-byte spare adds 112 bytes to each step.
  EFI_STATUS Status =
      gBS->AllocatePool(EfiBootServicesData, Device->ulPageSize + Device->ulSpareSize, (VOID **)&Whole);
  if (EFI_ERROR(Status) || Whole == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]malloc error\n", __LINE__);
    return NAND_RESULT_NO_MEMORY;
  }
  INT32 Result = ReadSectors(Page, Whole, NAND_SECTOR_SIZE + Device->ulSpareSize / NAND_SECTORS_PER_PAGE, BitFlips);
  // Only the first Length bytes reach the caller, which lets Length lie anywhere between page size
  // and page plus spare.
  if (ReadDelivers(Result)) gBS->CopyMem(Buffer, Whole, Length);
  gBS->FreePool(Whole);
  return Result;
}

// Waits for a program step; the chip's failure bits when it failed.
static INT32 ProgramDone(VOID) {
  INT32 Result = NANDC_WaitOpDone();
  if (Result != NAND_RESULT_SUCCESS) {
    DebugPrint(DEBUG_ERROR, "[%dL]NANDC_WaitOpDone return ERROR!\n", __LINE__);
    return Result;
  }
  // After a completed step, the chip's failure bits are the result, 0 meaning success.
  return (INT32)NANDC_ChipFailure();
}

// Programs Length bytes already in the buffer at the page's Column.
static INT32 ProgramBuffer(UINT32 Page, UINT32 Column, UINT32 Length) {
  MmioWrite32(NANDC_MODE, PageMode());
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_PROGRAM);
  NANDC_SetAddress(Page, Column);
  MmioWrite32(NANDC_LENGTH, Length);
  NANDC_Start(NANDC_AddressCode(NANDC_OP_PROGRAM, NANDC_OP_PROGRAM_LONG, PageByteAddress(Page)));
  return ProgramDone();
}

// Puts bytes [From, From + Length) of "data, then SpareLength spare bytes,
// then 0xFF" at the start of the buffer.
static VOID StagePageBytes(CONST UINT8 *Data, CONST UINT8 *Spare, UINT32 SpareLength, UINT32 From, UINT32 Length) {
  UINT32 PageSize = NandDevice()->ulPageSize;
  UINT32 Offset = 0;
  if (From < PageSize) {
    UINT32 Count = Length < PageSize - From ? Length : PageSize - From;
    NANDC_CopyToBuffer(Offset, Data + From, Count);
    Offset += Count;
    From += Count;
    Length -= Count;
  }
  // Reaching here with bytes still to place means From has already passed the page, so From -
  // PageSize is a spare offset; with a 2048-byte page, From 0 and Length 2112 take 2048 data bytes
  // and then 64 spare bytes.
  if (Length > 0 && Spare != NULL && From - PageSize < SpareLength) {
    UINT32 SpareFrom = From - PageSize;
    UINT32 Count = Length < SpareLength - SpareFrom ? Length : SpareLength - SpareFrom;
    NANDC_CopyToBuffer(Offset, Spare + SpareFrom, Count);
    Offset += Count;
    Length -= Count;
  }
  // Whatever lies past the supplied data and spare is programmed as 0xFF.
  if (Length > 0) NANDC_FillBuffer(Offset, 0xFF, Length);
}

// Data then spare are treated as one byte stream cut into steps of Step bytes, so the spare lands
// at the tail of the stream, not split evenly per sector.
static INT32 WriteSectors(UINT32 Page, CONST UINT8 *Data, CONST UINT8 *Spare, UINT32 SpareLength) {
  UINT32 Step = NAND_SECTOR_SIZE;
  if (Spare != NULL) Step += NandDevice()->ulSpareSize / NAND_SECTORS_PER_PAGE;
  MmioWrite32(NANDC_MODE, NANDC_MODE_8K);
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_PROGRAM);
  NANDC_SetAddress(Page, 0);
  MmioWrite32(NANDC_LENGTH, Step);
  MmioWrite32(NANDC_SECTOR, 0);
  for (UINT32 Sector = 0; Sector < NAND_SECTORS_PER_PAGE; Sector++) {
    StagePageBytes(Data, Spare, SpareLength, Sector * Step, Step);
    // The first step uses the FIRST code, the middle steps NEXT, and the last step LAST together
    // with sector register 1.
    UINT32 Code = NANDC_OP_SECTOR_PROGRAM_NEXT;
    if (Sector == 0) Code = NANDC_OP_SECTOR_PROGRAM_FIRST;
    if (Sector == NAND_SECTORS_PER_PAGE - 1) {
      MmioWrite32(NANDC_SECTOR, 1);
      Code = NANDC_OP_SECTOR_PROGRAM_LAST;
    }
    NANDC_Start(Code);
    INT32 Result = ProgramDone();
    if (Result != NAND_RESULT_SUCCESS) return Result;
  }
  return NAND_RESULT_SUCCESS;
}

// Pages that are not sector pages are staged whole (with the spare only when given) and programmed
// in one transfer.
INT32 NandIoWritePage(UINT32 Page, CONST UINT8 *Data, CONST UINT8 *Spare, UINT32 SpareLength) {
  if (IsSectorPage()) return WriteSectors(Page, Data, Spare, SpareLength);
  UINT32 PageSize = NandDevice()->ulPageSize;
  UINT32 Length = PageSize;
  if (Spare != NULL) Length += NandDevice()->ulSpareSize;
  StagePageBytes(Data, Spare, SpareLength, 0, Length);
  return ProgramBuffer(Page, 0, Length);
}

INT32 NandIoWrite(UINT32 Page, UINT32 Column, UINT32 Length, CONST UINT8 *Buffer) {
  UINT32 PageSize = NandDevice()->ulPageSize;
  if (IsSectorPage() && Column == 0 && Length >= PageSize) {
    // The spare pointer is passed only when Length exceeds the page; at exactly a page, Spare is
    // NULL and SpareLength 0.
    return WriteSectors(Page, Buffer, Length > PageSize ? Buffer + PageSize : NULL, Length - PageSize);
  }
  NANDC_CopyToBuffer(0, Buffer, Length);
  return ProgramBuffer(Page, Column, Length);
}

INT32 NandIoEraseBlock(UINT32 Block) {
  CONST NAND_DEVICE_RECORD *Device = NandDevice();
  // The block's first page is the address, with the high register 0; the long-code choice uses the
  // block's byte address.
  MmioWrite32(NANDC_ADDR_LOW, Block * Device->ulPagesPerBlock);
  MmioWrite32(NANDC_ADDR_HIGH, 0);
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_ERASE);
  NANDC_Start(NANDC_AddressCode(NANDC_OP_ERASE, NANDC_OP_ERASE_LONG, (UINT64)Block * Device->ulBlockSize));
  INT32 Result = NANDC_WaitOpDone();
  if (Result != NAND_RESULT_SUCCESS) return Result;
  return (INT32)NANDC_ChipFailure();
}

INT32 NandIoReadFactoryMark(UINT32 Page, UINT8 *Mark) {
  CONST NAND_DEVICE_RECORD *Device = NandDevice();
  MmioWrite32(NANDC_MODE, PageMode());
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_READ_RAW);
  // A raw read starting at the first spare column; the mark is the first byte that lands in the
  // buffer.
  NANDC_SetAddress(Page, Device->ulPageSize);
  MmioWrite32(NANDC_LENGTH, Device->ulSpareSize);
  NANDC_Start(NANDC_AddressCode(NANDC_OP_READ, NANDC_OP_READ_LONG, PageByteAddress(Page)));
  INT32 Result = NANDC_WaitOpDone();
  if (Result != NAND_RESULT_SUCCESS) return Result;
  UINT32 Failure = NANDC_ChipFailure();
  if (Failure != 0) return (INT32)Failure;
  *Mark = MmioRead8(NANDC_BUFFER_BASE);
  return NAND_RESULT_SUCCESS;
}

// Stages the page, fills the spare with 0xFF, runs the ECC engine over the buffer, copies Length
// buffer bytes to NAND_ECC_COPY_AREA when that maps, then programs from the buffer in 2K mode.
INT32 NandIoWritePageEcc(UINT32 Page, CONST UINT8 *Data, UINT32 EccSetting) {
  CONST NAND_DEVICE_RECORD *Device = NandDevice();
  UINT32 Length = Device->ulPageSize + Device->ulSpareSize;
  NANDC_SetAddress(Page, 0);
  MmioWrite32(NANDC_MODE, NANDC_MODE_2K);
  MmioWrite32(NANDC_LENGTH, Length);
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_PROGRAM_DATA);
  NANDC_CopyToBuffer(0, Data, Device->ulPageSize);
  // The spare is programmed too: it must not carry bytes of an earlier transfer.
  NANDC_FillBuffer(Device->ulPageSize, 0xFF, Device->ulSpareSize);
  MmioWrite32(NANDC_MODE, NANDC_MODE_ECC_GENERATE(EccSetting));
  MmioWrite32(NANDC_ECC_ENGINE, 1);
  INT32 Result = NANDC_WaitEccDone();
  if (Result != NAND_RESULT_SUCCESS) return Result;
  VOID *Copy = PhysMemMap(NAND_ECC_COPY_AREA, Length);
  // A failed mapping skips only the copy; the page is still programmed.
  if (Copy != NULL) NANDC_CopyFromBuffer(0, Copy, Length);
  MmioWrite32(NANDC_MODE, NANDC_MODE_2K);
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_PROGRAM);
  NANDC_Start(NANDC_AddressCode(NANDC_OP_PROGRAM, NANDC_OP_PROGRAM_LONG, PageByteAddress(Page)));
  return ProgramDone();
}
