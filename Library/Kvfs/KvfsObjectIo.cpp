// Object data: read, write (with the zero fill of a gap), seek and
// truncate. A file's byte x lies in its first block while
// x / pds + 1 <= P-4 (page ID x / pds + 1), else in data block k (page ID
// within the block), each data block holding (P-1) pages.
#include "KvfsObject.h"

#include "KvfsBadBlock.h"
#include "KvfsBlockMg.h"
#include "KvfsPageCache.h"
#include "KvfsTruncate.h"

// Keeping ends at or below 0x7FFFFFFF means a position or count always fits the INT32 results.
#define KVFS_MAX_FILE_END 0x7FFFFFFFu  // positions and counts are reported as INT32

typedef struct {
  UINT32 ulType;
  UINT32 ulFatherID;
  UINT32 ulObjectID;
  UINT32 ulPageID;
} PageKey;

// With pds 2048, f 60 and 63 data pages per block: byte 4096 is file page ID 3. Byte 122880 (page
// 60) is data block 1, page ID 0. Page 123 is data block 2, page ID 0. Page ID 0 of the first
// block is the header, so first-block pages start at 1.
static PageKey KeyOfByte(KvfsObject *Object, UINT32 Position) {
  KVFS_DEVICE *dev = Object->pDev;
  UINT32 pds = dev->ulPageDataLen;
  UINT32 f = Object->ulFirstBlockPages;
  UINT32 page = Position / pds;
  PageKey key;
  if (page + 1 <= f) {
    key.ulType = KVFS_TYPE_FILE;
    key.ulFatherID = Object->ulFatherID;
    key.ulObjectID = Object->ulObjectID;
    key.ulPageID = page + 1;
  } else {
    UINT32 perBlock = KvfsDataPages(dev);
    key.ulType = KVFS_TYPE_DATA;
    key.ulFatherID = Object->ulObjectID;
    key.ulObjectID = (page - f) / perBlock + 1;
    key.ulPageID = (page - f) % perBlock;
  }
  return key;
}

// Returns 0 for a directory, or for an object with no node (for example, one found corrupt).
UINT32 kvfs_ObjectSize(KvfsObject *Object) {
  if (Object == NULL || Object->ulType != KVFS_TYPE_FILE || Object->pNode == NULL) return 0;
  return Object->pNode->ulSize;
}

// PageNumber counts from 1. Pages in the first block give 0; others give the byte position where
// their data block starts, plus 1. With f 60, pds 2048 and 63 pages per block, page 61 gives
// 122881 and page 124 gives 251905.
UINT32 kvfs_GetStartBlockByPageID(KvfsObject *Object, UINT32 PageNumber) {
  KVFS_DEVICE *dev = Object->pDev;
  UINT32 f = Object->ulFirstBlockPages;
  if (PageNumber <= f) return 0;
  UINT32 perBlock = KvfsDataPages(dev);
  return f * dev->ulPageDataLen + ((PageNumber - f - 1) / perBlock) * perBlock * dev->ulPageDataLen + 1;
}

INT32 kvfs_ReadObject(KvfsObject *Object, UINT8 *Buffer, UINT32 Count, UINT32 Position) {
  if (!Object->openSucc) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ReadObject]: openSucc false error \n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NOT_FILLED;
    return -1;
  }
  if (Object->ulType == KVFS_TYPE_DIR) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ReadObject]:Can't read from a dir object! \n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_READ_DIR;
    return -1;
  }
  if (kvfs_ObjectIsCorrupt(Object)) {
    gKvfsErrNo = KVFS_ENO_CORRUPT;
    return -1;
  }
  UINT32 size = kvfs_ObjectSize(Object);
  // A position past the end returns 0 with an error number set. A position equal to the size reads
  // nothing and returns 0 with no error.
  if (Position > size) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ReadObject]:read position is out of file!pos:0x%x\r\n", Position, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_READ_BEYOND;
    return 0;
  }
  if (Count > size - Position) Count = size - Position;
  KVFS_DEVICE *dev = Object->pDev;
  UINT32 pds = dev->ulPageDataLen;
  UINT32 done = 0;
  while (done < Count) {
    UINT32 x = Position + done;
    PageKey key = KeyOfByte(Object, x);
    // First-block pages are read through the object's own node; each data page looks up its block
    // node.
    KVFS_BLOCK_NODE *node = key.ulType == KVFS_TYPE_FILE
                                ? Object->pNode
                                : kvfs_FindNode(dev, KVFS_TYPE_DATA, key.ulFatherID, key.ulObjectID);
    if (node == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR,
               "[kvfs_ReadObject]:can't find node in flash object id is 0x%x father id is 0x%x?\n",
               key.ulObjectID, key.ulFatherID, 3, 4);
      gKvfsErrNo = KVFS_ENO_NOT_ON_FLASH;
      return -1;
    }
    // Each pass stops at the end of the current page. For example, with pds 2048, a read at 2000
    // takes 48 bytes and then continues at 2048.
    UINT32 offset = x % pds;
    UINT32 want = pds - offset;
    if (want > Count - done) want = Count - done;
    // The error number is cleared first, so a short read that sets no error of its own is reported
    // as KVFS_ENO_NAND_READ.
    gKvfsErrNo = 0;
    UINT32 got = kvfs_pageRead(dev, Buffer + done, want, offset, key.ulType, key.ulPageID, node);
    // Every byte below the size is on flash: a page that yields less
    // cannot be read, it is not the end of the file.
    if (got != want) {
      if (gKvfsErrNo == 0) gKvfsErrNo = KVFS_ENO_NAND_READ;
      kvfs_RecoverBadBlock(dev);
      return -1;
    }
    done += got;
  }
  kvfs_RecoverBadBlock(dev);
  return (INT32)done;
}

// A NULL buffer is reported with the same error number as a handle with no object.
static KvfsHandle *HandleForIo(INT32 HandleNum, CONST VOID *Buffer, CONST CHAR8 *BadHandleMessage) {
  KvfsHandle *handle = kvfs_GetHandle(HandleNum);
  if (handle == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, BadHandleMessage, HandleNum, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_BAD_HANDLE;
    return NULL;
  }
  if (handle->pObject == NULL || Buffer == NULL) {
    gKvfsErrNo = KVFS_ENO_HANDLE_NO_OBJECT;
    return NULL;
  }
  return handle;
}

INT32 kvfs_read(INT32 HandleNum, VOID *Buffer, UINT32 Length) {
  KvfsHandle *handle = HandleForIo(HandleNum, Buffer, "[kvfs_read]:can't get handle by index 0x%x ?\n");
  if (handle == NULL) return -1;
  if (handle->ulFlags & KVFS_HANDLE_WRONLY) {
    gKvfsErrNo = KVFS_ENO_ACCESS;
    return -1;
  }
  KvfsObject *obj = handle->pObject;
  UINT32 size = kvfs_ObjectSize(obj);
  // A position at or past the end gives a count of 0, and the position passed down is held to the
  // size, so kvfs_ReadObject returns 0 rather than an error.
  UINT32 count = handle->ulPosition >= size ? 0 : size - handle->ulPosition;
  if (count > Length) count = Length;
  INT32 read = kvfs_ReadObject(obj, (UINT8 *)Buffer, count, handle->ulPosition < size ? handle->ulPosition : size);
  if (read > 0) handle->ulPosition += (UINT32)read;
  return read;
}

// Writes Length bytes at Position page by page; -1 when a page cannot be
// written (the pages before it stay written and counted in the size).
static INT32 WritePages(KvfsObject *Object, CONST UINT8 *Data, UINT32 Length, UINT32 Position) {
  KVFS_DEVICE *dev = Object->pDev;
  UINT32 pds = dev->ulPageDataLen;
  UINT32 done = 0;
  while (done < Length) {
    UINT32 x = Position + done;
    PageKey key = KeyOfByte(Object, x);
    UINT32 offset = x % pds;
    UINT32 n = pds - offset;
    if (n > Length - done) n = Length - done;
    UINT32 written = kvfs_pageWrite(dev, Object, Data + done, n, offset, key.ulPageID, key.ulType, key.ulFatherID,
                                    key.ulObjectID, 0, 0);
    if (written != n) return -1;
    done += written;
    if (Object->pNode != NULL && x + written > Object->pNode->ulSize) Object->pNode->ulSize = x + written;
  }
  return (INT32)done;
}

INT32 kvfs_WriteObject(KvfsObject *Object, CONST UINT8 *Data, UINT32 Length, UINT32 Position) {
  if (!Object->openSucc) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_WriteObject]: openSucc false error \r\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NOT_FILLED;
    return -1;
  }
  if (Object->ulType == KVFS_TYPE_DIR) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_WriteObject]: Can't write to an dir object! \n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_WRITE_DIR;
    return -1;
  }
  // The test is written so that it cannot wrap. For example, Position 0x7FFFFF00 with Length 0x200
  // is rejected because 0x200 exceeds 0xFF.
  if (Position > KVFS_MAX_FILE_END || Length > KVFS_MAX_FILE_END - Position) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return -1;
  }
  KVFS_DEVICE *dev = Object->pDev;
  UINT32 size = kvfs_ObjectSize(Object);
  if (Position > size) {
    // The gap is filled a page at a time: its length is the caller's to
    // choose and must not decide an allocation.
    UINT32 pds = dev->ulPageDataLen;
    UINT8 *zeros = (UINT8 *)kvfs_Malloc(dev, pds);
    if (zeros == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_WriteObject]: can't get mem? \n", 1, 2, 3, 4);
      gKvfsErrNo = KVFS_ENO_NO_MEMORY;
      return -1;
    }
    kvfs_MemSet(zeros, pds, 0);
    INT32 filled = 0;
    while (size < Position && filled >= 0) {
      // Each pass ends at a page boundary or at Position. With pds 2048, size 1000 and Position
      // 5000, the passes write 1048, 2048 and 904 bytes.
      UINT32 chunk = pds - size % pds;
      if (chunk > Position - size) chunk = Position - size;
      filled = WritePages(Object, zeros, chunk, size);
      // size advances even on a failed pass, but the loop stops as soon as filled goes negative.
      size += chunk;
    }
    kvfs_Free(dev, zeros);
    if (filled < 0) {
      kvfs_RecoverBadBlock(dev);
      return -1;
    }
  }
  INT32 written = WritePages(Object, Data, Length, Position);
  kvfs_RecoverBadBlock(dev);
  return written;
}

INT32 kvfs_write(INT32 HandleNum, CONST VOID *Buffer, UINT32 Length) {
  KvfsHandle *handle = HandleForIo(HandleNum, Buffer, "[kvfs_write]:can't get handle by index 0x%x ?\n");
  if (handle == NULL) return -1;
  if (handle->ulFlags & KVFS_HANDLE_RDONLY) {
    gKvfsErrNo = KVFS_ENO_ACCESS;
    return -1;
  }
  KvfsObject *obj = handle->pObject;
  if (kvfs_ObjectIsCorrupt(obj)) {
    gKvfsErrNo = KVFS_ENO_CORRUPT;
    return -1;
  }
  // An append handle writes at the current size, whatever its own position is.
  UINT32 position = (handle->ulFlags & KVFS_HANDLE_APPEND) ? kvfs_ObjectSize(obj) : handle->ulPosition;
  INT32 written = kvfs_WriteObject(obj, (CONST UINT8 *)Buffer, Length, position);
  if (written < 0) return -1;
  // The position, the modification flag and the time change only when the write succeeds.
  handle->ulPosition = position + (UINT32)written;
  obj->ulModified = 1;
  obj->ulModifyTime = kvfs_ObjectTime();
  return written;
}

INT32 kvfs_seek(INT32 HandleNum, INT32 Offset, INT32 Whence) {
  KvfsHandle *handle = kvfs_GetHandle(HandleNum);
  if (handle == NULL) {
    gKvfsErrNo = KVFS_ENO_BAD_HANDLE;
    return -1;
  }
  if (handle->pObject == NULL) {
    gKvfsErrNo = KVFS_ENO_HANDLE_NO_OBJECT;
    return -1;
  }
  INT64 position;
  // Whence 0 counts from the start, 1 from the handle's position, and 2 from the end of the file.
  if (Whence == 0) {
    position = Offset;
  } else if (Whence == 1) {
    position = (INT64)handle->ulPosition + Offset;
  } else if (Whence == 2) {
    INT64 size = kvfs_ObjectSize(handle->pObject);
    // Only end-relative seeks are clamped: with size 100, an offset of -150 gives 0. A negative
    // result from the other modes returns -1.
    position = (INT64)Offset < -size ? 0 : size + Offset;
  } else {
    return -1;
  }
  // A rejected seek leaves the handle's position unchanged.
  if (position < 0 || position > (INT64)KVFS_MAX_FILE_END) return -1;
  handle->ulPosition = (UINT32)position;
  return (INT32)position;
}

KVFS_STATUS kvfs_TruncateObject(KvfsObject *Object, UINT32 NewSize) {
  if (Object == NULL) return KVFS_ERR_PARAM;
  if (!Object->openSucc) return KVFS_ERR_NOT_FOUND;
  if (Object->ulType == KVFS_TYPE_DIR) {
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_TruncateObject]: want to truncate dir???\n", 1, 2, 3, 4);
    return KVFS_ERR_TRUNC_DIR;
  }
  if (kvfs_ObjectIsCorrupt(Object)) {
    gKvfsErrNo = KVFS_ENO_CORRUPT;
    return KVFS_FAIL;
  }
  UINT32 size = kvfs_ObjectSize(Object);
  // Truncation can only shrink a file or keep its size; growing it is refused.
  if (NewSize > size) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_TruncateObject]: remain data is out of file???\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_TRUNC_BEYOND;
    return KVFS_ERR_TRUNC_BEYOND;
  }
  KVFS_DEVICE *dev = Object->pDev;
  KVFS_STATUS status = kvfs_TruncateFileBlocks(dev, Object->pNode, NewSize, FALSE);
  // Errors other than KVFS_ERR_TRUNC_NO_BLOCK are reported as KVFS_FAIL. Bad-block recovery and
  // the new modification time happen only on success.
  if (status != KVFS_OK) return status == KVFS_ERR_TRUNC_NO_BLOCK ? status : KVFS_FAIL;
  kvfs_RecoverBadBlock(dev);
  Object->ulModified = 1;
  Object->ulModifyTime = kvfs_ObjectTime();
  KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_TruncateObject]: Truncation ok remain is %d \n", NewSize, 2, 3, 4);
  return KVFS_OK;
}
