// Rename inside a directory.
//
// Why a power cut leaves the new name reading as the old file or the new
// one, never neither, both or a mix. A name lives only in the header page
// (page ID 0) of an object's first block, and the mount keeps, of several
// blocks claiming one object, the complete one with the highest sequence
// number. A rename therefore writes the header with its new name into a
// fresh block, together with the object's other pages of that block, as
// one batch under a new sequence number (higher than any on flash): until
// the batch's last page is on flash the object keeps its old block and
// name, afterwards the fresh block wins. Replacing a file X of the new name
// is then the delete of X, its first block erased first (a torn erase reads
// as no block at all). A cut between the two steps leaves two files of one
// name in the directory; the mount settles that with the same rule, the
// newer block wins: the renamed file, whose block is newer than every block
// that existed when the rename began. The loser goes whole, its first block
// first, so its data blocks become orphans the mount sweeps. Nothing of the
// on-flash format changes.
#include "KvfsRename.h"

#include <Library/BaseLib.h>
#include <Protocol/KvfsDriver.h>

#include "KvfsBadBlock.h"
#include "KvfsBlockMg.h"
#include "KvfsHwEcc.h"
#include "KvfsObject.h"
#include "KvfsPageCache.h"

static KVFS_STATUS Fail(INT32 ErrNo, KVFS_STATUS Status) {
  gKvfsErrNo = ErrNo;
  return Status;
}

static BOOLEAN IsOpen(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID) {
  KvfsHandle *table = kvfs_HandleTable(Dev->usDevNum);
  for (UINT32 i = 0; i < KVFS_HANDLES_PER_DEVICE; i++) {
    KvfsObject *other = table[i].pObject;
    if ((table[i].ulFlags & KVFS_HANDLE_IN_USE) && other != NULL && other->ulFatherID == FatherID &&
        other->ulObjectID == ObjectID) {
      return TRUE;
    }
  }
  return FALSE;
}

// Opens the object at Path (a directory, else a file) without asking for
// write access (a read-only file may be renamed).
static KVFS_STATUS OpenSource(KvfsObject *Object, CONST CHAR8 *Path) {
  gKvfsErrNo = 0;
  if (kvfs_OpenObject(Object, Path, KVFS_O_DIR, 0) == KVFS_OK) return KVFS_OK;
  INT32 errNo = gKvfsErrNo;
  if (kvfs_OpenObject(Object, Path, 0, 0) == KVFS_OK) return KVFS_OK;
  // A missing directory on the way is the better answer than a missing name.
  return Fail(errNo == KVFS_ENO_DIR_NOT_FOUND ? errNo : KVFS_ENO_NODE_NOT_FOUND, KVFS_ERR_OBJ_MISSING);
}

// Looks the new name up as a file, then as a directory; *Existing is the
// node found (NULL when the name is free).
static KVFS_STATUS FindTarget(KvfsObject *Target, CONST CHAR8 *Path, KVFS_BLOCK_NODE **Existing,
                              UINT32 *ExistingType) {
  *Existing = NULL;
  BOOLEAN exists = FALSE;
  KVFS_STATUS status = kvfs_FindObject(Target, Path, 0, &exists);
  if (status == KVFS_OK && !exists) status = kvfs_FindObject(Target, Path, KVFS_O_DIR, &exists);
  if (status != KVFS_OK) {
    if (gKvfsErrNo != KVFS_ENO_DIR_NOT_FOUND) gKvfsErrNo = KVFS_ENO_PATH_SYNTAX;
    return status;
  }
  if (Target->ulNameLen == 0) return Fail(KVFS_ENO_INVALID_PARAM, KVFS_ERR_PARAM);  // the root
  if (exists) {
    *Existing = Target->pNode;
    *ExistingType = Target->ulType;
  }
  // The lookup left the type of its last attempt; the name is what counts.
  return KVFS_OK;
}

// Writes Source's header with the new name (and the rest of its first
// block) to a fresh block.
static KVFS_STATUS WriteNewName(KVFS_DEVICE *Dev, KvfsObject *Source, CONST CHAR8 *Name, UINT32 Length) {
  UINT32 pds = KvfsPds(Dev);
  UINT8 *page = (UINT8 *)kvfs_Malloc(Dev, pds);
  if (page == NULL) return Fail(KVFS_ENO_NO_MEMORY, KVFS_ERR_NO_MEMORY);
  kvfs_MemSet(page, pds, 0);
  KVFS_BLOCK_NODE *node = Source->pNode;
  // The header page may carry more than the header (a truncation record).
  UINT32 held = kvfs_pageRead(Dev, page, pds, 0, Source->ulType, 0, node);
  KVFS_STATUS status = KVFS_OK;
  if (held < KVFS_OBJECT_HEADER_BYTES) {
    status = Fail(KVFS_ENO_DIR_HEADER, KVFS_ERR_OBJ_HEADER);
  } else {
    KvfsPut32(page + KVFS_HEADER_NAME_LEN_OFFSET, Length);
    kvfs_MemSet(page + KVFS_HEADER_NAME_OFFSET, KVFS_OBJECT_HEADER_BYTES - KVFS_HEADER_NAME_OFFSET, 0);
    kvfs_MemCpy(page + KVFS_HEADER_NAME_OFFSET, Name, Length);
    if (kvfs_pageWrite(Dev, Source, page, held, 0, 0, Source->ulType, node->ulFatherID, node->ulObjectID, 0, 0) !=
        held) {
      status = KVFS_ERR_FLUSH;
    } else {
      status = kvfs_FlushObjectToNewBlock(Dev, node, Source->ulType);
      if (status == KVFS_ERR_NO_ERASED) gKvfsErrNo = KVFS_ENO_NO_SPACE;
    }
  }
  kvfs_Free(Dev, page);
  return status;
}

static KVFS_STATUS RenameObjects(KVFS_DEVICE *Dev, KvfsObject *Source, CONST CHAR8 *OldPath, KvfsObject *Target,
                                 CONST CHAR8 *NewPath) {
  if (OpenSource(Source, OldPath) != KVFS_OK) return KVFS_ERR_OBJ_MISSING;
  if (Source->pNode == NULL) return Fail(KVFS_ENO_NODE_NOT_FOUND, KVFS_ERR_OBJ_MISSING);  // the root stays
  if (kvfs_ObjectIsCorrupt(Source)) return Fail(KVFS_ENO_CORRUPT, KVFS_ERR_DEL_CORRUPT);
  KVFS_BLOCK_NODE *existing = NULL;
  UINT32 existingType = KVFS_TYPE_NONE;
  KVFS_STATUS status = FindTarget(Target, NewPath, &existing, &existingType);
  if (status != KVFS_OK) return status;
  if (Target->ulFatherID != Source->ulFatherID) return Fail(KVFS_ENO_CROSS_DIR, KVFS_ERR_RENAME_CROSS_DIR);
  if (existing == Source->pNode) {
    existing = NULL;  // the same object: only the case of its name changes
  } else if (existing != NULL) {
    if (existingType != KVFS_TYPE_FILE || Source->ulType != KVFS_TYPE_FILE) {
      return Fail(KVFS_ENO_EXISTS, KVFS_ERR_OBJ_OTHER_TYPE);
    }
    if (IsOpen(Dev, existing->ulFatherID, existing->ulObjectID)) return Fail(KVFS_ENO_OPEN, KVFS_ERR_DEL_IS_OPEN);
    UINT8 header[sizeof(FileInfoRecord)];
    if (kvfs_GetObjectInfo(Dev, existing, KVFS_TYPE_FILE, header) == KVFS_OK &&
        (KvfsGet32(header + KVFS_HDR_OFF_ATTR) & KVFS_ATTR_RDONLY)) {
      return Fail(KVFS_ENO_ACCESS, KVFS_ERR_RDONLY);
    }
  }
  if (kvfs_FlushAllPageBuf(Dev, 0) != KVFS_OK) return KVFS_ERR_FLUSH;
  status = WriteNewName(Dev, Source, Target->pName, Target->ulNameLen);
  if (status != KVFS_OK) return status;
  if (existing != NULL) kvfs_ReleaseObjectBlocks(Dev, existing, KVFS_TYPE_FILE);
  kvfs_RecoverBadBlock(Dev);
  return KVFS_OK;
}

KVFS_STATUS kvfs_rename(CONST CHAR8 *OldPath, CONST CHAR8 *NewPath, UINT32 DevNum) {
  kvfs_ObjectsInit();
  CHAR8 oldPath[KVFS_PATH_BUF];
  CHAR8 newPath[KVFS_PATH_BUF];
  if (OldPath == NULL || NewPath == NULL) return Fail(KVFS_ENO_INVALID_PARAM, KVFS_ERR_PARAM);
  if (kvfs_RegulatePath(OldPath, oldPath) != KVFS_OK || kvfs_RegulatePath(NewPath, newPath) != KVFS_OK) {
    return Fail(KVFS_ENO_NAME_TOO_LONG, KVFS_ERR_PATH_LONG);
  }
  KVFS_DEVICE *dev = kvfs_GetDevice(DevNum);
  if (dev == NULL || !dev->ucMounted) {
    kvfs_ReleaseDevice(dev);
    return Fail(KVFS_ENO_NO_DEVICE, KVFS_ERR_NOT_FOUND);
  }
  KVFS_STATUS status;
  if (dev->ucReadOnly) {
    status = Fail(KVFS_ENO_ACCESS, KVFS_ERR_RDONLY);
  } else {
    kvfs_DeviceLock(dev);
    KvfsObject *source = kvfs_GetObject(dev);
    KvfsObject *target = source != NULL ? kvfs_GetObject(dev) : NULL;
    status = target == NULL ? Fail(KVFS_ENO_NO_OBJECT, KVFS_ERR_NOT_FOUND)
                            : RenameObjects(dev, source, oldPath, target, newPath);
    kvfs_PutObject(target);
    kvfs_PutObject(source);
    kvfs_DeviceUnLock(dev);
  }
  kvfs_ReleaseDevice(dev);  // the object records hold their own uses
  return status;
}

// ---- Mount ----

// Sequence number of a block (its first data page), 0 when unreadable.
static UINT32 BlockSeq(KVFS_DEVICE *Dev, UINT32 Block) {
  UINT8 tag[KVFS_TAG_SIZE];
  UINT32 flip = 0;
  kvfs_MemSet(tag, sizeof(tag), 0xFF);
  if (Dev->pOps->pfuncLoadPageSpare(Dev, Block, 1, tag, &flip) != KVFS_OK || KvfsTagIsErased(tag)) return 0;
  return KvfsGet32(tag + KVFS_TAG_OFF_SEQ);
}

static BOOLEAN SameName(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *A, KVFS_BLOCK_NODE *B) {
  UINT8 a[sizeof(FileInfoRecord)];
  UINT8 b[sizeof(FileInfoRecord)];
  if (kvfs_GetObjectInfo(Dev, A, KVFS_TYPE_FILE, a) != KVFS_OK ||
      kvfs_GetObjectInfo(Dev, B, KVFS_TYPE_FILE, b) != KVFS_OK) {
    return FALSE;
  }
  a[KVFS_HEADER_NAME_OFFSET + KVFS_NAME_MAX] = 0;
  b[KVFS_HEADER_NAME_OFFSET + KVFS_NAME_MAX] = 0;
  return kvfs_NameEqual((CONST CHAR8 *)a + KVFS_HEADER_NAME_OFFSET, (CONST CHAR8 *)b + KVFS_HEADER_NAME_OFFSET,
                        KVFS_NAME_MAX);
}

// A read-only device keeps its blocks: the file only leaves the tables.
static VOID Hide(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *File) {
  UINT32 objectId = File->ulObjectID;
  kvfs_BreakFromComEntry(Dev, File, KVFS_TYPE_FILE);
  for (UINT32 k = 1; k <= Dev->ulNodeCount; k++) {
    KVFS_BLOCK_NODE *data = kvfs_FindNode(Dev, KVFS_TYPE_DATA, objectId, k);
    if (data != NULL) kvfs_BreakFromComEntry(Dev, data, KVFS_TYPE_DATA);
  }
}

// The first file after Node (in table order) with its father and name sum
// and the same name, or NULL.
static KVFS_BLOCK_NODE *Namesake(KVFS_DEVICE *Dev, UINT32 Bucket, KVFS_BLOCK_NODE *Node) {
  KVFS_BLOCK_NODE *other = Node->pHashNext;
  for (UINT32 b = Bucket; b < KVFS_FILE_HASH_BUCKETS; b++) {
    if (b != Bucket) other = Dev->astFileHash[b].pHead;
    for (; other != NULL; other = other->pHashNext) {
      if (other->ulFatherID == Node->ulFatherID && other->ulNameSum == Node->ulNameSum && SameName(Dev, Node, other)) {
        return other;
      }
    }
  }
  return NULL;
}

UINT32 kvfs_SettleRenames(KVFS_DEVICE *Dev) {
  UINT32 settled = 0;
  for (UINT32 b = 0; b < KVFS_FILE_HASH_BUCKETS; b++) {
    KVFS_BLOCK_NODE *node = Dev->astFileHash[b].pHead;
    while (node != NULL) {
      KVFS_BLOCK_NODE *other = Namesake(Dev, b, node);
      if (other == NULL) {
        node = node->pHashNext;
        continue;
      }
      KVFS_BLOCK_NODE *loser = BlockSeq(Dev, other->ulBlockNum) > BlockSeq(Dev, node->ulBlockNum) ? node : other;
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SettleRenames]:file %d in %d has the name of file %d: an interrupted rename\n",
               loser->ulObjectID, loser->ulFatherID, loser == node ? other->ulObjectID : node->ulObjectID, 4);
      if (Dev->ucReadOnly) {
        Hide(Dev, loser);
      } else {
        kvfs_ReleaseObjectBlocks(Dev, loser, KVFS_TYPE_FILE);
      }
      settled++;
      node = Dev->astFileHash[b].pHead;  // the chain changed: look again
    }
  }
  return settled;
}
