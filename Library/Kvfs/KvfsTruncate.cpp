// Truncation of a file's blocks: record the new size, release the data
// blocks beyond it and rewrite the block where it ends, clear the record.
#include "KvfsTruncate.h"

#include "KvfsBlockMg.h"
#include "KvfsObject.h"
#include "KvfsPageCache.h"

// Returns TRUE with the recorded size when the header page carries the truncation magic at
// KVFS_TRUNCATE_OFFSET; a page too short to hold the record has none.
BOOLEAN kvfs_PendingTruncation(CONST UINT8 *HeaderPage, UINT32 Length, UINT32 *NewSize) {
  if (Length < KVFS_TRUNCATE_OFFSET + KVFS_TRUNCATE_BYTES) return FALSE;
  if (KvfsGet32(HeaderPage + KVFS_TRUNCATE_OFFSET) != KVFS_TRUNCATE_MAGIC) return FALSE;
  *NewSize = KvfsGet32(HeaderPage + KVFS_TRUNCATE_OFFSET + 4);
  return TRUE;
}

// Writes Magic and NewSize into the file's header page at KVFS_TRUNCATE_OFFSET; a short write is
// KVFS_ERR_FLUSH.
static KVFS_STATUS WriteRecord(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *File, UINT32 Magic, UINT32 NewSize) {
  UINT8 record[KVFS_TRUNCATE_BYTES];
  KvfsPut32(record, Magic);
  KvfsPut32(record + 4, NewSize);
  UINT32 written = kvfs_pageWrite(Dev, NULL, record, sizeof(record), KVFS_TRUNCATE_OFFSET, 0, KVFS_TYPE_FILE,
                                  File->ulFatherID, File->ulObjectID, 1, 0);
  return written == sizeof(record) ? KVFS_OK : KVFS_ERR_FLUSH;
}

KVFS_STATUS kvfs_TruncateFileBlocks(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *File, UINT32 NewSize, BOOLEAN Recorded) {
  if (Dev == NULL || File == NULL) return KVFS_ERR_PARAM;
  if (NewSize > File->ulSize) {
    if (!Recorded) return KVFS_ERR_PARAM;
    NewSize = File->ulSize;  // a record of a truncation finished before
  }
  if (NewSize == File->ulSize && !Recorded) return KVFS_OK;
  kvfs_FlushAllPageBuf(Dev, 0);
  // The record goes to flash before any block is released or rewritten, so it marks a truncation
  // to NewSize as begun.
  if (!Recorded) {
    KVFS_STATUS status = WriteRecord(Dev, File, KVFS_TRUNCATE_MAGIC, NewSize);
    if (status != KVFS_OK) return status;
  }
  UINT32 pds = Dev->ulPageDataLen;
  UINT32 firstBytes = (KvfsDataPages(Dev) - 3) * pds;  // P-4 data pages in the first block
  UINT32 current = File->ulSize;
  // Cuts from the end, one block per pass, and stores the size reached in ulSize after each pass.
  while (NewSize < current) {
    if (current <= firstBytes) {
      if (kvfs_CopyBlockToNew(Dev, File, KVFS_TYPE_FILE, NewSize, 1) != KVFS_OK) return KVFS_FAIL;
      kvfs_BufSetValidEmpty(Dev);
      current = NewSize;
    } else {
      // Finds the block that holds byte current-1. With firstBytes 1000, ulBlockDataBytes 500 and
      // current 1600, the ordinal is 2 and blockStart is 1500. NewSize 1200 drops that block; the
      // next pass finds ordinal 1 at 1000 and keeps 200 bytes.
      UINT32 ordinal = (current - 1 - firstBytes) / Dev->strAttr.ulBlockDataBytes + 1;
      UINT32 blockStart = firstBytes + (ordinal - 1) * Dev->strAttr.ulBlockDataBytes;
      KVFS_BLOCK_NODE *data = kvfs_FindNode(Dev, KVFS_TYPE_DATA, File->ulObjectID, ordinal);
      // The whole block lies past NewSize. A missing node is only logged, and the pass goes on.
      if (NewSize <= blockStart) {
        if (data != NULL) {
          kvfs_DropObjectCache(Dev, File->ulObjectID, ordinal, data->ulBlockNum);
          kvfs_BreakFromComEntry(Dev, data, KVFS_TYPE_DATA);
          ReleaseBlock(Dev, data);
        } else {
          KVFS_LOG(KVFS_LOG_ERROR,
                   "[kvfs_TruncateObject]: can't find node? blockOffSet is %d,objectID is %d,remain is 0x%x, "
                   "position is ",
                   ordinal, File->ulObjectID, NewSize, 4);
        }
        current = blockStart;
      } else {
        if (data == NULL) {
          KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_TruncateObject]: kvfs_GetStartBlockByPageID return error!\r\n", 1, 2, 3,
                   4);
          gKvfsErrNo = KVFS_ENO_TRUNC_NO_BLOCK;
          return KVFS_ERR_TRUNC_NO_BLOCK;
        }
        // The block straddles NewSize, so only its first NewSize - blockStart bytes are copied to
        // a new block.
        if (kvfs_CopyBlockToNew(Dev, data, KVFS_TYPE_DATA, NewSize - blockStart, 1) != KVFS_OK) return KVFS_FAIL;
        kvfs_BufSetValidEmpty(Dev);
        current = NewSize;
      }
    }
    File->ulSize = current;
  }
  // A zero magic clears the record once the size is reached.
  return WriteRecord(Dev, File, 0, 0);
}
