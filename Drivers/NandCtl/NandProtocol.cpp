// The six operations of the NAND protocol.
#include <Library/DebugLib.h>
#include <Library/BoardBindingLib.h>

#include "NandCtl.h"

// Declared first so the template below can list them in NAND_FLASH_PROTOCOL field order.
static INT32 EFIAPI NandEraseBlock(UINT32 BlockNumber);
static INT32 EFIAPI NandWritePage(UINT32 PageNumber, CONST VOID *Data);
static INT32 EFIAPI NandReadPage(UINT32 PageNumber, VOID *Data);
static INT32 EFIAPI NandWritePageEcc(UINT32 PageNumber, CONST VOID *Data, UINT32 EccSetting);
static INT32 EFIAPI NandWritePageSpare(UINT32 PageNumber, CONST VOID *Data, CONST VOID *Spare);
static INT32 EFIAPI NandGetFactoryMark(UINT32 PageNumber, UINT8 *Mark);

// Positional, so the order must follow the protocol's fields; the entry point copies it into each
// instance's stFlash.
CONST NAND_FLASH_PROTOCOL gNandFlashProtocolTemplate = {
    NandEraseBlock, NandWritePage, NandReadPage, NandWritePageEcc, NandWritePageSpare, NandGetFactoryMark,
};

// False with no device record or with a page size other than 2048 or 8192.
static BOOLEAN DeviceReady(VOID) { return NandDevice() != NULL && NandPageSizeSupported(); }

static INT32 EFIAPI NandEraseBlock(UINT32 BlockNumber) {
  if (!DeviceReady()) return NAND_RESULT_UNSUPPORTED;
  if (BlockNumber >= NandDevice()->ulBlocks) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_OUT_OF_RANGE;
  }
  return NandIoEraseBlock(BlockNumber);
}

static INT32 EFIAPI NandWritePage(UINT32 PageNumber, CONST VOID *Data) {
  if (!DeviceReady()) return NAND_RESULT_UNSUPPORTED;
  if (PageNumber >= NandPageCount()) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_OUT_OF_RANGE;
  }
  if (Data == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_NO_BUFFER;
  }
  // A NULL spare makes the page be programmed with data bytes only.
  return NandIoWritePage(PageNumber, (CONST UINT8 *)Data, NULL, 0);
}

static INT32 EFIAPI NandReadPage(UINT32 PageNumber, VOID *Data) {
  if (!DeviceReady()) return NAND_RESULT_UNSUPPORTED;
  if (PageNumber >= NandPageCount()) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_OUT_OF_RANGE;
  }
  if (Data == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_NO_BUFFER;
  }
  // BitFlips is NULL, so corrected-bit notices are dropped; an uncorrectable ECC result is still
  // returned with the buffer filled.
  return NandIoRead(PageNumber, 0, NandDevice()->ulPageSize, (UINT8 *)Data, NULL);
}

static INT32 EFIAPI NandWritePageEcc(UINT32 PageNumber, CONST VOID *Data, UINT32 EccSetting) {
  if (!DeviceReady()) return NAND_RESULT_UNSUPPORTED;
  // Only chips whose page size equals NAND_SECTOR_SIZE are accepted, and an out-of-range page is
  // also reported as unsupported.
  if (NandDevice()->ulPageSize != NAND_SECTOR_SIZE) {
    DebugPrint(DEBUG_ERROR, "don't support this page_size: %x !\n\r", NandDevice()->ulPageSize);
    return NAND_RESULT_UNSUPPORTED;
  }
  if (PageNumber >= NandPageCount()) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_UNSUPPORTED;
  }
  if (Data == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_NO_BUFFER;
  }
  return NandIoWritePageEcc(PageNumber, (CONST UINT8 *)Data, EccSetting);
}

static INT32 EFIAPI NandWritePageSpare(UINT32 PageNumber, CONST VOID *Data, CONST VOID *Spare) {
  if (!DeviceReady()) return NAND_RESULT_UNSUPPORTED;
  // Every bad argument, including a NULL buffer, is reported as NAND_RESULT_UNSUPPORTED.
  if (PageNumber >= NandPageCount() || Data == NULL || Spare == NULL) {
    DebugPrint(DEBUG_ERROR, "parameter error\n");
    return NAND_RESULT_UNSUPPORTED;
  }
  MmioWrite32(NANDC_MODE, NANDC_MODE_2K);
  INT32 Result =
      NandIoWritePage(PageNumber, (CONST UINT8 *)Data, (CONST UINT8 *)Spare, NandDevice()->ulSpareSize);
  // The mode register is set to NANDC_MODE_AFTER_SPARE_WRITE whether or not the write succeeded.
  MmioWrite32(NANDC_MODE, NANDC_MODE_AFTER_SPARE_WRITE);
  return Result;
}

static INT32 EFIAPI NandGetFactoryMark(UINT32 PageNumber, UINT8 *Mark) {
  if (!DeviceReady()) return NAND_RESULT_UNSUPPORTED;
  if (PageNumber >= NandPageCount() || Mark == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]parameter error!\n", __LINE__);
    return NAND_RESULT_UNSUPPORTED;
  }
  // Any failure collapses to -1, success to 0.
  return NandIoReadFactoryMark(PageNumber, Mark) == NAND_RESULT_SUCCESS ? 0 : -1;
}
