// Directory listing: "." and ".." (except in the root), then the
// directories and then the files whose father is the directory, bucket by
// bucket in chain order. The handle keeps a copy of the node returned last
// and follows its chain link, so deleting that entry does not break the
// listing.
#include "KvfsObject.h"

#include <Library/BaseLib.h>
#include <Protocol/KvfsDriver.h>

#include "KvfsBlockMg.h"
#include "KvfsPageCache.h"

// Names copied to the caller are cut to 99 characters, plus the NUL, so Name needs 100 bytes.
#define KVFS_LIST_NAME_MAX 99
// The record is the header page followed by two 32-bit fields: the size, then the object ID.
#define KVFS_RECORD_SIZE_OFFSET KVFS_OBJECT_HEADER_BYTES
#define KVFS_RECORD_ID_OFFSET (KVFS_OBJECT_HEADER_BYTES + 4)
// This value never leaves the file: kvfs_FindFirstObject and kvfs_FindNextObject turn it into
// KVFS_ERR_NO_FIRST or KVFS_ERR_NO_NEXT.
#define KVFS_END_OF_LIST 1  // internal: no entry left

// Reads page 0 of the object (its header) into Record, which must hold the header plus 8 bytes. A
// modification time kept in the node's tags (ulTagMtime) replaces the header's when it is newer.
KVFS_STATUS kvfs_GetObjectInfo(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT8 *Record) {
  if (kvfs_pageRead(Dev, Record, KVFS_OBJECT_HEADER_BYTES, 0, Type, 0, Node) < KVFS_OBJECT_HEADER_BYTES) {
    gKvfsErrNo = KVFS_ENO_DIR_HEADER;
    return KVFS_ERR_OBJ_HEADER;
  }
  if (Node->ulTagMtime > KvfsGet32(Record + KVFS_HDR_OFF_MTIME)) {
    KvfsPut32(Record + KVFS_HDR_OFF_MTIME, Node->ulTagMtime);
  }
  // Directories report size 0.
  KvfsPut32(Record + KVFS_RECORD_SIZE_OFFSET, Type == KVFS_TYPE_FILE ? Node->ulSize : 0);
  KvfsPut32(Record + KVFS_RECORD_ID_OFFSET, Node->ulObjectID);
  return KVFS_OK;
}

KVFS_STATUS kvfs_LoadObjectInfo(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT8 *Record) {
  return kvfs_GetObjectInfo(Dev, Node, Type, Record);
}

static VOID CopyName(CHAR8 *Out, CONST CHAR8 *Name) {
  UINT32 i = 0;
  for (; i < KVFS_LIST_NAME_MAX && Name[i] != 0; i++) Out[i] = Name[i];
  Out[i] = 0;
}

// "." or ".." with the header of Node.
static KVFS_STATUS DotEntry(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, CONST CHAR8 *Dots, CHAR8 *Name, UINT8 *Record) {
  if (kvfs_GetObjectInfo(Dev, Node, KVFS_TYPE_DIR, Record) != KVFS_OK) return KVFS_FAIL;
  UINT32 length = (UINT32)AsciiStrLen(Dots);
  KvfsPut32(Record + KVFS_HEADER_NAME_LEN_OFFSET, length + 1);  // the NUL counted
  kvfs_MemSet(Record + KVFS_HEADER_NAME_OFFSET, KVFS_OBJECT_HEADER_BYTES - KVFS_HEADER_NAME_OFFSET, 0);
  kvfs_MemCpy(Record + KVFS_HEADER_NAME_OFFSET, Dots, length);
  CopyName(Name, Dots);
  return KVFS_OK;
}

// Matches on object ID alone, in the bucket given by masking the ID with the bucket count minus 1.
static KVFS_BLOCK_NODE *DirNodeById(KVFS_DEVICE *Dev, UINT32 Id) {
  for (KVFS_BLOCK_NODE *n = Dev->astDirHash[Id & (KVFS_DIR_HASH_BUCKETS - 1)].pHead; n != NULL; n = n->pHashNext) {
    if (n->ulObjectID == Id) return n;
  }
  return NULL;
}

// ulCounter counts the entries taken so far. Outside the root, counts 0 and 1 produce "." and ".."
// before any table is walked.
static KVFS_STATUS NextEntry(KvfsHandle *Handle, CHAR8 *Name, UINT8 *Record) {
  KvfsObject *obj = Handle->pObject;
  KVFS_DEVICE *dev = obj->pDev;
  UINT32 dirId = obj->ulObjectID;
  BOOLEAN root = obj->ulFatherID == KVFS_ROOT_FATHER_ID;
  if (!root && Handle->ulCounter < 2) {
    KVFS_BLOCK_NODE *own = kvfs_FindNode(dev, KVFS_TYPE_DIR, obj->ulFatherID, dirId);
    KVFS_BLOCK_NODE *node = own;
    // ".." uses the father directory's node, found by its ID. When the father ID is 0, ".."
    // carries the directory's own header.
    if (Handle->ulCounter == 1 && obj->ulFatherID != 0) node = DirNodeById(dev, obj->ulFatherID);
    if (node == NULL) {
      gKvfsErrNo = KVFS_ENO_NODE_NOT_FOUND;
      return KVFS_FAIL;
    }
    if (DotEntry(dev, node, Handle->ulCounter == 0 ? "." : "..", Name, Record) != KVFS_OK) return KVFS_FAIL;
    Handle->ulCounter++;
    return KVFS_OK;
  }
  // ulPhase 0 walks the directory table and phase 1 the file table; ulBucket is the position
  // within the current table.
  KVFS_NODE_LIST *tables[2] = {dev->astDirHash, dev->astFileHash};
  CONST UINT32 buckets[2] = {KVFS_DIR_HASH_BUCKETS, KVFS_FILE_HASH_BUCKETS};
  // An entry whose header cannot be read is noted as damaged and passed
  // over: one bad entry must not hide the others.
  for (;;) {
    // The walk resumes from the pHashNext stored in the copy of the node returned last. This works
    // even if that node has since been unlinked.
    KVFS_BLOCK_NODE *candidate =
        Handle->pLast != NULL ? Handle->pLast->pHashNext : tables[Handle->ulPhase][Handle->ulBucket].pHead;
    while (TRUE) {
      while (candidate == NULL) {
        Handle->ulBucket++;
        // After the last directory bucket the walk moves to the file table. After the last file
        // bucket, ulBucket is left at the end, so a later walk that runs out of chains ends again.
        if (Handle->ulBucket >= buckets[Handle->ulPhase]) {
          if (Handle->ulPhase == 1) {
            Handle->ulBucket = buckets[1];
            return KVFS_END_OF_LIST;
          }
          Handle->ulPhase = 1;
          Handle->ulBucket = 0;
        }
        candidate = tables[Handle->ulPhase][Handle->ulBucket].pHead;
      }
      // A node that left its table since it was copied ends its chain.
      UINT32 type = Handle->ulPhase == 0 ? KVFS_TYPE_DIR : KVFS_TYPE_FILE;
      // The rest of this chain is skipped and the walk moves on to the next bucket.
      if (candidate->ucWhere != KVFS_NODE_USED || candidate->ucType != type) {
        candidate = NULL;
        continue;
      }
      if (candidate->ulFatherID == dirId) break;
      candidate = candidate->pHashNext;
    }
    // The copy is taken and the counter raised before the header is read. A damaged entry
    // therefore still moves the position, and the next call does not return to it.
    Handle->stLastCopy = *candidate;
    Handle->pLast = &Handle->stLastCopy;
    Handle->ulCounter++;
    UINT32 type = Handle->ulPhase == 0 ? KVFS_TYPE_DIR : KVFS_TYPE_FILE;
    if (kvfs_GetObjectInfo(dev, candidate, type, Record) != KVFS_OK) {
      kvfs_NoteDamage(dev, candidate->ulBlockNum);
      continue;
    }
    // Forcing a NUL at the end of the name field keeps CopyName inside the record.
    Record[KVFS_HEADER_NAME_OFFSET + KVFS_NAME_MAX] = 0;
    CopyName(Name, (CONST CHAR8 *)Record + KVFS_HEADER_NAME_OFFSET);
    return KVFS_OK;
  }
}

// Resets the position to the start of the listing, so "." comes first again.
KVFS_STATUS kvfs_FindFirstObject(KvfsHandle *Handle, CHAR8 *Name, UINT8 *Record) {
  Handle->ulPhase = 0;
  Handle->ulBucket = 0;
  Handle->ulCounter = 0;
  Handle->pLast = NULL;
  KVFS_STATUS status = NextEntry(Handle, Name, Record);
  return status == KVFS_END_OF_LIST ? KVFS_ERR_NO_FIRST : status;
}

KVFS_STATUS kvfs_FindNextObject(KvfsHandle *Handle, CHAR8 *Name, UINT8 *Record) {
  KVFS_STATUS status = NextEntry(Handle, Name, Record);
  return status == KVFS_END_OF_LIST ? KVFS_ERR_NO_NEXT : status;
}

// The handle of a listing, or NULL with Status set.
static KvfsHandle *ListingHandle(INT32 HandleNum, INT32 *Status) {
  KvfsHandle *handle = kvfs_GetHandle(HandleNum);
  if (handle == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ReadDir]:can't get handle by index 0x%x ?\n", HandleNum, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_BAD_HANDLE;
    *Status = KVFS_ERR_NOT_FOUND;
    return NULL;
  }
  if (handle->pObject == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ReadDir]:obj is null!\r\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_HANDLE_NO_OBJECT;
    *Status = KVFS_ERR_NOT_FOUND;
    return NULL;
  }
  if (kvfs_ObjectIsCorrupt(handle->pObject)) {
    gKvfsErrNo = KVFS_ENO_CORRUPT;
    *Status = -1;
    return NULL;
  }
  if (handle->pObject->ulType != KVFS_TYPE_DIR) {
    gKvfsErrNo = KVFS_ENO_READ_DIR;
    *Status = -1;
    return NULL;
  }
  return handle;
}

// Any entry taken, damaged ones included, raises ulCounter, so 0 means the handle has no position
// to continue from.
static BOOLEAN HasKeptPosition(KvfsHandle *Handle) { return Handle->ulCounter > 0; }

INT32 kvfs_ReadDir(INT32 HandleNum, CHAR8 *Name, INT32 Continue, UINT8 *Record) {
  INT32 status = 0;
  KvfsHandle *handle = ListingHandle(HandleNum, &status);
  if (handle == NULL) return status;
  if (Name == NULL || Record == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return -1;
  }
  // A zero Continue, or a handle with no kept position, starts the listing over.
  status = (Continue == 0 || !HasKeptPosition(handle)) ? kvfs_FindFirstObject(handle, Name, Record)
                                                        : kvfs_FindNextObject(handle, Name, Record);
  return status == KVFS_OK ? 0 : -1;
}

INT32 kvfs_ReadDirAll(INT32 HandleNum, CHAR8 *Name, INT32 Continue, UINT8 **Entries, UINT32 *Count) {
  INT32 status = 0;
  KvfsHandle *handle = ListingHandle(HandleNum, &status);
  if (handle == NULL) return status;
  if (Name == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return -1;
  }
  UINT8 record[sizeof(FileInfoRecord)];
  // Continuing hands back one entry: only Name reaches the caller, and the record stays in the
  // local buffer.
  if (Continue != 0 && HasKeptPosition(handle)) {
    return kvfs_FindNextObject(handle, Name, record) == KVFS_OK ? 0 : -1;
  }
  if (Count == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return -1;
  }
  *Count = 0;
  KVFS_DEVICE *dev = handle->pObject->pDev;
  // Each entry is copied into its own allocation. Entries is filled without a bound, so it must
  // have room for every entry in the directory.
  for (status = kvfs_FindFirstObject(handle, Name, record); status == KVFS_OK;
       status = kvfs_FindNextObject(handle, Name, record)) {
    if (Entries != NULL) {
      UINT8 *block = (UINT8 *)kvfs_Malloc(dev, sizeof(FileInfoRecord));  // the caller frees it
      if (block == NULL) {
        gKvfsErrNo = KVFS_ENO_NO_MEMORY;
        return -1;
      }
      kvfs_MemCpy(block, record, sizeof(FileInfoRecord));
      Entries[*Count] = block;
    }
    (*Count)++;
  }
  // The loop runs until a call fails, so -1 is returned even after a full listing; Count tells how
  // many entries were found.
  return -1;  // the listing ends with the scan
}
