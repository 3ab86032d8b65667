// Close: the modification time is stored when it changed, dirty pages reach
// flash, and the last handle releases the object record.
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
  kvfs_Free(Dev, header);
  return status;
}

// TRUE when the dirty list holds pages of the file of Node (its first
// block's or a data block's): the flush that ends the close writes them.
static BOOLEAN HasDirtyPages(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  KVFS_PAGE_BUF *first = Dev->pDirtyHead;
  if (first == NULL) return FALSE;
  if (first->ulType == KVFS_TYPE_DATA) return first->ulFatherID == Node->ulObjectID;
  return first->ulType == KVFS_TYPE_FILE && first->ulFatherID == Node->ulFatherID &&
         first->ulObjectID == Node->ulObjectID;
}

// The close-time modification time. A file whose dirty pages the close
// flushes gets it in their tags (KVFS_NO_MTIME in KvfsFormat.h): the time
// reaches flash in the same programs as the data, at no cost of its own.
// Otherwise it goes into a copy of the header page, appended to the first
// block (one program) or, when that block is full, with the block moved.
//
// The rest of a boot-log append cannot be cut this way. Its entry is a few
// dozen bytes at the end of the file's last, partial page; each close
// programs a new copy of that page into the page's own block, so a block of
// P-1 pages whose pages 0..p are current takes P-2-p more closes before it
// must be copied whole (p+1 programs and an erase). Over the life of a
// block that is about H(P-1) - 1 pages copied per entry (3.7 for 64-page
// blocks), more near its end. Nothing within the on-flash format avoids
// it: a page ID is stored at or above its own index and only in its own
// block, and the data area of a page is programmed once. Keeping the tail
// elsewhere (a block of tail copies) would make the entries newer than the
// tail's last page unreadable to the mount of the firmware in use (it
// erases blocks of a type it does not know), which a fall-back to that
// firmware would lose.
static KVFS_STATUS StoreModifyTime(KvfsObject *Object) {
  KVFS_DEVICE *dev = Object->pDev;
  KVFS_BLOCK_NODE *node = Object->pNode;
  UINT32 time = Object->ulModifyTime > node->ulTagMtime ? Object->ulModifyTime : node->ulTagMtime;
  if (Object->ulType == KVFS_TYPE_FILE && HasDirtyPages(dev, node)) {
    node->ulTagMtime = time;
    return KVFS_OK;
  }
  return WriteModifyTime(dev, node, Object->ulType, time);
}

KVFS_STATUS kvfs_StoreTagTimes(KVFS_DEVICE *Dev) {
  KVFS_STATUS status = KVFS_OK;
  for (UINT32 b = 0; b < KVFS_FILE_HASH_BUCKETS; b++) {
    for (KVFS_BLOCK_NODE *n = Dev->astFileHash[b].pHead; n != NULL; n = n->pHashNext) {
      if (n->ulTagMtime == 0) continue;
      KVFS_STATUS stored = WriteModifyTime(Dev, n, KVFS_TYPE_FILE, n->ulTagMtime);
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
