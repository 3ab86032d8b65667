// The NAND page device's routines take chunk, column offset and length
// exactly as the page layer passes them; these adapters only turn the
// driver's result codes into 0 / non-zero. An uncorrectable read still
// delivers the bytes as read (the bad-block scan looks at them).
#include "KvfsNandBinding.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/NandFlash.h>
#include <Protocol/NandPageDevice.h>

#include "KvfsState.h"

// The page device bound at mount; its routines take no interface pointer.
static NAND_PAGE_DEVICE_PROTOCOL *NandPages(VOID) { return kvfs_State()->pstNandPages; }

static UINT32 NandRead(UINT32 Chunk, UINT32 Offset, UINT32 Length, UINT8 *Buffer, UINT32 *BitFlip) {
  UINT32 flips = 0;
  INT32 result = NandPages()->ReadWithSpare(Chunk, Offset, Length, Buffer, &flips);
  if (flips != 0 && BitFlip != NULL) *BitFlip = 1;
  return result == NAND_RESULT_SUCCESS ? 0 : (UINT32)result;
}

static UINT32 NandWrite(UINT32 Chunk, UINT32 Offset, UINT32 Length, CONST UINT8 *Buffer) {
  INT32 result = NandPages()->WriteWithSpare(Chunk, Offset, Length, Buffer);
  return result == NAND_RESULT_SUCCESS ? 0 : (UINT32)result;
}

static UINT32 NandErase(UINT32 Block) {
  INT32 result = NandPages()->Erase(Block);
  return result == NAND_RESULT_SUCCESS ? 0 : (UINT32)result;
}

static UINT32 NandFactoryMark(UINT32 Chunk, UINT8 *Mark) {
  INT32 result = NandPages()->GetFactoryMark(Chunk, Mark);
  return result == NAND_RESULT_SUCCESS ? 0 : (UINT32)result;
}

KVFS_STATUS kvfs_BindNand(KVFS_DEVICE *Dev, KVFS_NAND_GEOMETRY *Geometry) {
  NAND_PAGE_DEVICE_PROTOCOL *pages = NULL;
  EFI_STATUS status = gBS->LocateProtocol(&gNandPageDeviceProtocolGuid, NULL, (VOID **)&pages);
  if (EFI_ERROR(status) || pages == NULL) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", status);
    return KVFS_ERR_NOT_FOUND;
  }
  if (pages->Magic != NAND_PAGE_DEVICE_MAGIC || pages->ReadWithSpare == NULL || pages->WriteWithSpare == NULL ||
      pages->Erase == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BindNand]:NAND page device not usable, magic 0x%x\n", pages->Magic, 2, 3, 4);
    return KVFS_ERR_NOT_FOUND;
  }
  UINT32 spare = pages->UserSpareSize < KVFS_TAG_SIZE ? pages->UserSpareSize : KVFS_TAG_SIZE;
  if (spare < KVFS_MIN_SPARE) {
    // The 0xD5 part (8192 + 32 bytes) leaves 24 bytes beside the
    // controller's ECC: neither a tag nor a bad-block mark fits.
    DebugPrint(DEBUG_ERROR, "kvfs: the NAND chip leaves %d spare bytes a page to kvfs, %d are needed: not mounted\n",
               pages->UserSpareSize, KVFS_MIN_SPARE);
    return KVFS_ERR_PARAM;
  }
  if (pages->PagesPerBlock < 8 || pages->PageSize < 512 || pages->PageSize > 0xFFFF) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BindNand]:chip layout unusable, page %d spare %d pages %d\n", pages->PageSize,
             pages->UserSpareSize, pages->PagesPerBlock, 4);
    return KVFS_ERR_PARAM;
  }
  KVFS_LIB_STATE *State = kvfs_State();
  if (State == NULL) return KVFS_ERR_NOT_FOUND;
  State->pstNandPages = pages;
  Dev->_NAND_ReadWithHEcc = NandRead;
  Dev->_NAND_WriteWithHEcc = NandWrite;
  Dev->_NAND_Erase = NandErase;
  Dev->_NAND_GetFactorMark = pages->GetFactoryMark != NULL ? NandFactoryMark : NULL;
  Geometry->ulPageSize = pages->PageSize;
  Geometry->ulSpareSize = spare;
  Geometry->ulPagesPerBlock = pages->PagesPerBlock;
  Geometry->ulBlockCount = pages->BlockCount;
  Geometry->ulWriteProtected = pages->WriteProtected;
  return KVFS_OK;
}
