// Hardware-ECC page layer: page loads and writes of data and spare
// together, spare-only loads, block erase and the two kinds of bad-block
// marks, over the NAND driver entries of the device record. Nothing is
// retried here; the callers retry and record bad blocks.
#include "KvfsHwEcc.h"

#include <Library/BaseLib.h>

#include "KvfsBlockFrontier.h"
#include "KvfsCrc32.h"

// Hardware-ECC page operations over the NAND driver entries of the device record, registered as
// the only ECC mode. Each entry checks its arguments, the block range and that the driver entry it
// needs is set, then maps (block, page index) to the chunk block x pages per block + page index.
// Each failure sets gKvfsErrNo and returns a status. Successful loads, writes and erases bump the
// device statistics, and page programs and erases are reported to the block frontier.
// kvfs_SetEccMode installs gKvfsHwEccOps as the device's operation table.
static UINT32 ChunkOf(CONST KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page) {
  return Block * KvfsPagesPerBlock(Dev) + Page;
}

// Block outside the ranges, or a page index past the block (which would
// reach into the next block).
static BOOLEAN PageRefused(CONST KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page) {
  return !kvfs_BlockInRange(Dev, Block) || Page >= KvfsPagesPerBlock(Dev);
}

static KVFS_STATUS RangeError(CONST CHAR8 *Message, UINT32 Block) {
  // The log macro always takes four values; the constants fill the slots that the message does not
  // print.
  KVFS_LOG(KVFS_LOG_ERROR, Message, Block, 2, 3, 4);
  gKvfsErrNo = KVFS_ENO_RANGE;
  return KVFS_ERR_PARAM;
}

static KVFS_STATUS MissingEntry(CONST CHAR8 *Message) {
  KVFS_LOG(KVFS_LOG_ERROR, Message, 1, 2, 3, 4);
  gKvfsErrNo = KVFS_ENO_NO_DRIVER;
  return KVFS_ERR_NOT_FOUND;
}

static KVFS_STATUS NotAdjacent(CONST CHAR8 *Message) {
  KVFS_LOG(KVFS_LOG_ERROR, Message, 1, 2, 3, 4);
  gKvfsErrNo = KVFS_ENO_RANGE;
  return KVFS_ERR_NOT_ADJACENT;
}

KVFS_STATUS HwEcc_LoadPage(KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page, UINT8 *Data, UINT8 *Tag, UINT32 *BitFlip) {
  // At least one of Data and Tag must be given; either one alone is allowed.
  if (Dev == NULL || (Data == NULL && Tag == NULL)) {
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (PageRefused(Dev, Block, Page)) return RangeError("[HwEcc_LoadPage]: blockNum %d is out of rang  \n", Block);
  if (Dev->_NAND_ReadWithHEcc == NULL) {
    return MissingEntry("[HwEcc_LoadPage]: thf drv function _NAND_ReadWithHEcc is NULL? \n");
  }
  UINT32 pds = KvfsPds(Dev);
  UINT32 spare = Dev->strAttr.usSpareSize;
  UINT32 chunk = ChunkOf(Dev, Block, Page);
  UINT32 ret = 0;
  if (Data != NULL && Tag != NULL) {
    // A combined load is one driver read from column 0 of pds + spare bytes, so the tag buffer
    // must sit directly after the data. With pds 2048 and spare 64, one 2112-byte read fills both.
    if (Data + pds != Tag) return NotAdjacent("[HwEcc_LoadPage]:(pData+pDev->strAttr.page_data_size)!=pTag  \n");
    KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_LoadPage]:Read data and spare from chunk %d \n", chunk, 2, 3, 4);
    // BitFlip is passed to the driver as given and is not checked or reset here.
    ret = Dev->_NAND_ReadWithHEcc(chunk, 0, pds + spare, Data, BitFlip);
    if (ret == 0) {
      Dev->stStat.ulDataReads++;
      Dev->stStat.ulTagReads++;
    }
  } else {
    // Separate loads read the data from column 0 and the spare from column pds. The spare read is
    // skipped when the data read failed.
    if (Data != NULL) {
      KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_LoadPage]:Read data from chunk %d \n", chunk, 2, 3, 4);
      ret = Dev->_NAND_ReadWithHEcc(chunk, 0, pds, Data, BitFlip);
      if (ret == 0) Dev->stStat.ulDataReads++;
    }
    // The read counters only grow for reads that returned 0.
    if (ret == 0 && Tag != NULL) {
      KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_LoadPage]: Read spare from chunk %d  \n", chunk, 2, 3, 4);
      ret = Dev->_NAND_ReadWithHEcc(chunk, pds, spare, Tag, BitFlip);
      if (ret == 0) Dev->stStat.ulTagReads++;
    }
  }
  // Any nonzero driver return counts as a failed read, whichever of the reads produced it.
  if (ret != 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[HwEcc_LoadPage]:_NAND_ReadWithHEcc return error!ChunkNum %d,ulRet:0x%x\r\n", chunk, ret,
             3, 4);
    gKvfsErrNo = KVFS_ENO_NAND_READ;
    return KVFS_ERR_NAND;
  }
  KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_LoadPage]: Read page from chunk %d  \n", chunk, 2, 3, 4);
  return KVFS_OK;
}

KVFS_STATUS HwEcc_LoadPageSpare(KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page, UINT8 *Tag, UINT32 *BitFlip) {
  if (Dev == NULL) {
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (PageRefused(Dev, Block, Page)) {
    return RangeError("[HwEcc_LoadPageSpare]: blockNum %d is out of rang  \n", Block);
  }
  if (Tag == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, " [HwEcc_LoadPageSpare]:pTag is NULL \n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (Dev->_NAND_ReadWithHEcc == NULL) return MissingEntry("[HwEcc_LoadPageSpare]: _NAND_ReadWithHEcc is null!\r\n");
  UINT32 chunk = ChunkOf(Dev, Block, Page);
  // A spare-only load reads usSpareSize bytes starting at column pds, the spare area of the chunk.
  UINT32 ret = Dev->_NAND_ReadWithHEcc(chunk, KvfsPds(Dev), Dev->strAttr.usSpareSize, Tag, BitFlip);
  if (ret != 0) {
    KVFS_LOG(KVFS_LOG_ERROR,
             "[HwEcc_LoadPageSpare]:_NAND_ReadWithHEcc return error!chunk %d spare ecc error (ulRet:0x%x)!02\r\n",
             chunk, ret, 3, 4);
    gKvfsErrNo = KVFS_ENO_NAND_READ;
    return KVFS_ERR_NAND;
  }
  Dev->stStat.ulTagReads++;
  KVFS_LOG(KVFS_LOG_TRACE, " [HwEcc_LoadPageSpare]:Read spare from chunk %d  \n", chunk, 2, 3, 4);
  return KVFS_OK;
}

KVFS_STATUS HwEcc_WritePage(KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page, CONST UINT8 *Data, CONST UINT8 *Tag) {
  if (Dev == NULL) {
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (Data == NULL || Tag == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, " [HwEcc_WritePage]:para is null! pData:0x%x, pTag:0x%x\n", Data, Tag, 3, 4);
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (PageRefused(Dev, Block, Page)) return RangeError("[HwEcc_WritePage]: blockNum %d is out of rang  \n", Block);
  if (Dev->_NAND_WriteWithHEcc == NULL) {
    return MissingEntry(" [HwEcc_WritePage]:the drv function _NAND_WriteWithHEcc is NULL? \n");
  }
  UINT32 pds = KvfsPds(Dev);
  // A write always programs data and spare in one driver call, so it needs the same single-buffer
  // layout as a combined load.
  if (Data + pds != Tag) return NotAdjacent("[HwEcc_WritePage]:(pData+pDev->strAttr.page_data_size)!=pTag  \n");
  UINT32 chunk = ChunkOf(Dev, Block, Page);
  UINT32 ret = Dev->_NAND_WriteWithHEcc(chunk, 0, pds + Dev->strAttr.usSpareSize, Data);
  // The frontier is told of the program before the driver return is checked, so a program that
  // failed is noted as well.
  kvfs_FrontierNoteProgram(Dev, Block, Page, Tag);
  if (ret != 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[HwEcc_WritePage]:_NAND_WriteWithHEcc return error!ulRet:0x%x\r\n", ret, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NAND_WRITE;
    return KVFS_ERR_NAND;
  }
  Dev->stStat.ulPageWrites++;
  Dev->stStat.ulTagWrites++;
  KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_WritePage]: Write page to chunk %d  \n", chunk, 2, 3, 4);
  return KVFS_OK;
}

// Writes of the spare alone always fail with KVFS_ERR_NAND in this mode, and gKvfsErrNo is left as
// it was.
static KVFS_STATUS HwEcc_WriteSpare(KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page, CONST UINT8 *Tag) {
  return KVFS_ERR_NAND;
}

KVFS_STATUS HwEcc_EraseBlock(KVFS_DEVICE *Dev, UINT32 Block) {
  if (Dev == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, " [HwEcc_EraseBlock]:device is NULL ? \n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (!kvfs_BlockInRange(Dev, Block)) return RangeError("[HwEcc_EraseBlock]: blockNum %d is out of rang  \n", Block);
  if (Dev->_NAND_Erase == NULL) return MissingEntry("[HwEcc_EraseBlock]: _NAND_Erase is NULL? \n");
  UINT32 ret = Dev->_NAND_Erase(Block);
  if (ret != 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[HwEcc_EraseBlock]: _NAND_Erase return error! block(%d) ? ulRet:0x%x\n", Block, ret, 3,
             4);
    gKvfsErrNo = KVFS_ENO_ERASE;
    return KVFS_ERR_NAND;
  }
  // The frontier and the erase counter hear only of erases the driver reported as successful.
  kvfs_FrontierNoteErase(Dev, Block);
  Dev->stStat.ulErases++;
  KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_EraseBlock]: erase block %d  \n", Block, 2, 3, 4);
  return KVFS_OK;
}

// These fill table slots 5 to 8: one does nothing and the other returns success.
static VOID HwEcc_Nop(KVFS_DEVICE *Dev) {}
static KVFS_STATUS HwEcc_NopZero(KVFS_DEVICE *Dev) { return KVFS_OK; }

// The block counts as marked when byte 0 of the spare of page index 1 or 2 is not 0xFF. The load
// results are ignored and the buffer is zeroed before each load, so a load that fails without
// filling the buffer leaves 0 there and reports the block as marked.
UINT32 HwEcc_IsBadBlockMarked(KVFS_DEVICE *Dev, UINT32 Block) {
  UINT8 spare[KVFS_TAG_SIZE];
  UINT32 flip = 0;
  kvfs_MemSet(spare, sizeof(spare), 0);
  HwEcc_LoadPageSpare(Dev, Block, 1, spare, &flip);
  if (spare[0] != 0xFF) return 1;
  kvfs_MemSet(spare, sizeof(spare), 0);
  HwEcc_LoadPageSpare(Dev, Block, 2, spare, &flip);
  return spare[0] == 0xFF ? 0 : 1;
}

// The mark is zeros with byte 0 set to KVFS_BAD_MARK_BYTE, then the CRC32 of bytes 0 to 31 stored
// little-endian at offset 32. Its byte 0 is not 0xFF, so HwEcc_IsBadBlockMarked and
// kvfs_BlockState both read it as bad.
VOID HwEcc_BuildBadBlockMark(UINT8 *Mark) {
  kvfs_MemSet(Mark, KVFS_TAG_SIZE, 0);
  Mark[0] = KVFS_BAD_MARK_BYTE;
  KvfsPut32(Mark + KVFS_BAD_MARK_CRC_OFFSET, kvfs_Crc32(Mark, KVFS_BAD_MARK_CRC_SPAN));
}

KVFS_STATUS HwEcc_MakeBadBlockMark(KVFS_DEVICE *Dev, UINT32 Block) {
  if (Dev == NULL) {
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (!kvfs_BlockInRange(Dev, Block)) {
    return RangeError("[HwEcc_MakeBadBlockMark]: blockNum %d is out of rang  \n", Block);
  }
  if (Dev->_NAND_WriteWithHEcc == NULL) {
    return MissingEntry("[HwEcc_MakeBadBlockMark]: the drv function _NAND_WriteWithHEcc is NULL? \n");
  }
  UINT8 spare[KVFS_TAG_SIZE];
  UINT32 flip = 0;
  kvfs_MemSet(spare, sizeof(spare), 0xFF);
  // Only a readable spare proves an earlier mark; an unreadable page gets
  // the mark written over it.
  if (HwEcc_LoadPageSpare(Dev, Block, 1, spare, &flip) == KVFS_OK && spare[0] != 0xFF) return KVFS_OK;
  KVFS_LOG(KVFS_LOG_TRACE, "[HwEcc_MakeBadBlockMark]: new bad block %d  \n", Block, 2, 3, 4);
  UINT8 mark[KVFS_TAG_SIZE];
  HwEcc_BuildBadBlockMark(mark);
  UINT32 pds = KvfsPds(Dev);
  UINT32 spareSize = Dev->strAttr.usSpareSize;
  // Only the spare column is programmed, with no data area. These writes bypass HwEcc_WritePage,
  // so neither the frontier nor the write counters see them.
  UINT32 ret = Dev->_NAND_WriteWithHEcc(ChunkOf(Dev, Block, 1), pds, spareSize, mark);
  if (ret != 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[HwEcc_MakeBadBlockMark]: _NAND_WriteWithHEcc return error!pagenum:1\r\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NAND_WRITE;
    return KVFS_ERR_NAND;
  }
  // The same mark goes to page index 2 as well. HwEcc_IsBadBlockMarked treats the block as bad if
  // either copy shows it.
  ret = Dev->_NAND_WriteWithHEcc(ChunkOf(Dev, Block, 2), pds, spareSize, mark);
  if (ret != 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[HwEcc_MakeBadBlockMark]: _NAND_WriteWithHEcc return error!pagenum:2,ulRet:0x%x\r\n",
             ret, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NAND_WRITE;
    return KVFS_ERR_NAND;
  }
  return KVFS_OK;
}

KVFS_STATUS HwEcc_CheckFactoryBadBlock(KVFS_DEVICE *Dev, UINT32 Block, UINT32 *Result) {
  if (Dev == NULL || Result == NULL) {
    gKvfsErrNo = KVFS_ENO_RANGE;
    return KVFS_ERR_PARAM;
  }
  if (!kvfs_BlockInRange(Dev, Block)) {
    return RangeError("[HwEcc_CheckFactoryBadBlock]: blockNum %d is out of rang  \n", Block);
  }
  // Unlike the other missing-entry paths, this one logs at trace level, which kvfs_DebugLog never
  // prints.
  if (Dev->_NAND_GetFactorMark == NULL) {
    KVFS_LOG(KVFS_LOG_TRACE, " drv  _NAND_GetFactorMark is NULL?  \n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_DRIVER;
    return KVFS_ERR_NOT_FOUND;
  }
  UINT8 mark = 0xFF;
  // The getter's return is ignored, and mark starts at 0xFF, so a getter that writes nothing
  // leaves the block reported good.
  Dev->_NAND_GetFactorMark(ChunkOf(Dev, Block, 0), &mark);
  // Page index 1 is consulted only when page index 0 shows no mark.
  if (mark == 0xFF) Dev->_NAND_GetFactorMark(ChunkOf(Dev, Block, 1), &mark);
  *Result = mark != 0xFF ? 1 : 0;
  return KVFS_OK;
}

// The initialiser is positional, so its order must match the field order of KVFS_PAGE_OPS.
CONST KVFS_PAGE_OPS gKvfsHwEccOps = {
    HwEcc_LoadPage, HwEcc_LoadPageSpare, HwEcc_WritePage, HwEcc_WriteSpare,     HwEcc_EraseBlock,
    HwEcc_Nop,      HwEcc_NopZero,       HwEcc_Nop,       HwEcc_NopZero,        HwEcc_IsBadBlockMarked,
    HwEcc_MakeBadBlockMark, HwEcc_CheckFactoryBadBlock,
};

static VOID HwEcc_Init(KVFS_DEVICE *Dev) { Dev->pOps = &gKvfsHwEccOps; }

// The leading blank is part of the name, and lookups compare exactly, so callers must pass it too.
CONST KVFS_ECC_MODE gKvfsEccModes[] = {{" HwEcc", HwEcc_Init}};
CONST UINT32 gKvfsEccModeCount = ARRAY_SIZE(gKvfsEccModes);

// A linear search in which the first matching name wins. On no match the device is left untouched
// and gKvfsErrNo is not set.
KVFS_STATUS kvfs_SetEccMode(KVFS_DEVICE *Dev, CONST CHAR8 *Name) {
  for (UINT32 i = 0; i < gKvfsEccModeCount; i++) {
    if (AsciiStrCmp(gKvfsEccModes[i].szName, Name) == 0) {
      gKvfsEccModes[i].pfuncInit(Dev);
      return KVFS_OK;
    }
  }
  return KVFS_ERR_NOT_FOUND;
}
