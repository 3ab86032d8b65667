// Close: the modification time goes into the header when it changed, dirty
// pages reach flash, and the last handle releases the object record.
#include "KvfsObject.h"

#include "KvfsBlockMg.h"
#include "KvfsPageCache.h"

// Writes a header page whose modification time is older than Time.
static KVFS_STATUS WriteModifyTime(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT32 Time) {
  UINT8 *header = (UINT8 *)kvfs_Malloc(Dev, KVFS_OBJECT_HEADER_BYTES);
  if (header == NULL || kvfs_pageRead(Dev, header, KVFS_OBJECT_HEADER_BYTES, 0, Type, 0, Node) <
                            KVFS_OBJECT_HEADER_BYTES) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CloseObject]:can't get file header\n", 1, 2, 3, 4);
    kvfs_Free(Dev, header);
    return KVFS_ERR_OBJ_HEADER;
  }
  KVFS_STATUS status = KVFS_OK;
  if (KvfsGet32(header + KVFS_HDR_OFF_MTIME) < Time) {
    KvfsPut32(header + KVFS_HDR_OFF_MTIME, Time);
    if (kvfs_pageWrite(Dev, NULL, header, KVFS_OBJECT_HEADER_BYTES, 0, 0, Type, Node->ulFatherID, Node->ulObjectID,
                       1, 0) != KVFS_OBJECT_HEADER_BYTES) {
      status = KVFS_ERR_FLUSH;
    }
  }
  if (status == KVFS_OK) Node->ulPendingMtime = 0;
  kvfs_Free(Dev, header);
  return status;
}

// TRUE when the node's block takes one more page without being copied.
static BOOLEAN HasRoomInPlace(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Node->ulBlockNum);
  if (info == NULL) return FALSE;
  BOOLEAN room = FreePageCount(Dev, info) > 0;
  kvfs_PutBackBlockInfo(Dev, info);
  return room;
}

// The close-time header rewrite. A header copy appended to the first block
// costs one page program; once the block is full it would cost a copy of
// the whole block (a log appended to and closed once a second moved its
// first block every second close). Then the time waits in the node: the
// listing, stat and the next open see it; it is written with the next
// header copy that fits, at the shutdown close and at unmount. A power cut
// before that loses only the time, never data.
static KVFS_STATUS StoreModifyTime(KvfsObject *Object) {
  KVFS_DEVICE *dev = Object->pDev;
  KVFS_BLOCK_NODE *node = Object->pNode;
  UINT32 time = Object->ulModifyTime > node->ulPendingMtime ? Object->ulModifyTime : node->ulPendingMtime;
  if (Object->ulType == KVFS_TYPE_FILE && !HasRoomInPlace(dev, node)) {
    node->ulPendingMtime = time;
    return KVFS_OK;
  }
  return WriteModifyTime(dev, node, Object->ulType, time);
}

KVFS_STATUS kvfs_StorePendingTimes(KVFS_DEVICE *Dev) {
  KVFS_STATUS status = KVFS_OK;
  for (UINT32 b = 0; b < KVFS_FILE_HASH_BUCKETS; b++) {
    for (KVFS_BLOCK_NODE *n = Dev->astFileHash[b].pHead; n != NULL; n = n->pHashNext) {
      if (n->ulPendingMtime == 0) continue;
      KVFS_STATUS stored = WriteModifyTime(Dev, n, KVFS_TYPE_FILE, n->ulPendingMtime);
      if (status == KVFS_OK) status = stored;
    }
  }
  return status;
}

KVFS_STATUS kvfs_FlushObject(KvfsObject *Object) {
  KVFS_DEVICE *dev = Object->pDev;
  KVFS_STATUS status = KVFS_OK;
  if (Object->ulModified && Object->pNode != NULL && !kvfs_ObjectIsCorrupt(Object)) status = StoreModifyTime(Object);
  Object->ulModified = 0;
  KVFS_STATUS flushed = kvfs_FlushAllPageBuf(dev, 0);
  return status == KVFS_OK ? flushed : status;
}

KVFS_STATUS kvfs_CloseObject(KvfsObject *Object, BOOLEAN WriteIntent) {
  if (Object == NULL || Object->pDev == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CloseObject]: close object error  ?\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_HANDLE_NO_OBJECT;
    return KVFS_ERR_NOT_FOUND;
  }
  KVFS_DEVICE *dev = Object->pDev;
  BOOLEAN corrupt = kvfs_ObjectIsCorrupt(Object);
  if (corrupt) gKvfsErrNo = KVFS_ENO_CORRUPT;
  if (!Object->openSucc) KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CloseObject]: openSucc is false  ?\n", 1, 2, 3, 4);
  // The flush result is the close's result: a close that lost data says so.
  KVFS_STATUS status = WriteIntent ? kvfs_FlushObject(Object) : KVFS_OK;
  if (Object->useCount > 0) Object->useCount--;
  KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_CloseObject]: useCount -- is %d \n", Object->useCount, 2, 3, 4);
  if (Object->useCount == 0 && Object->pName != NULL) {
    kvfs_Free(dev, Object->pName);
    Object->pName = NULL;
  }
  return status;
}

INT32 kvfs_close(INT32 HandleNum) {
  KvfsHandle *handle = kvfs_GetHandle(HandleNum);
  if (handle == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_close]:can't get handle by index 0x%x ?\n", HandleNum, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_BAD_HANDLE;
    return -1;
  }
  KvfsObject *obj = handle->pObject;
  if (obj == NULL || obj->pDev == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_close]:obj is null!\r\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_HANDLE_NO_OBJECT;
    kvfs_PutHandle(handle);
    return -1;
  }
  BOOLEAN writeIntent = !(handle->ulFlags & KVFS_HANDLE_RDONLY) || (handle->ulFlags & KVFS_HANDLE_APPEND);
  KVFS_STATUS status = kvfs_CloseObject(obj, writeIntent);
  if (obj->useCount == 0) kvfs_PutObject(obj);
  kvfs_PutHandle(handle);
  return status == KVFS_OK ? 0 : -1;
}
