// kvfs device model: device table, block ranges, sequence numbers, object
// IDs, name sums, erase-count buckets, logger, memory and lock hooks.
#include "KvfsLayout.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "KvfsHwEcc.h"
#include "KvfsState.h"

// Device model shared by the kvfs layers: the device table taken from the library state, the
// mapping of block numbers to positions across a device's ranges and to block nodes, sequence
// numbers, object-ID allocation, name sums and erase-count buckets, plus memory, logging and lock
// hooks over UEFI boot services. kvfs_GetDevice counts a use that kvfs_ReleaseDevice gives back,
// while the lock-by-number lookups count none. Every lock function here is empty, so lock pairs
// bring no exclusion. gKvfsErrNo holds the error code of the last failing call that set one.
INT32 gKvfsErrNo = 0;
UINT32 g_ulKvfsSafeClose = 0;
UINT32 gKvfsSnapShotEnable = 1;
UINT32 gKvfsDebugLevel = 0xFFFFFFFFu;
// While this hook is NULL, object-ID allocation skips the check for open objects.
KVFS_OPEN_OBJECT_USES_ID gKvfsOpenObjectUsesIdHook = NULL;
KVFS_RESERVED_OBJECT_FN gKvfsReservedObjectHook = NULL;

KVFS_DEVICE *kvfs_GetDeviceTable(VOID) {
  KVFS_LIB_STATE *State = kvfs_State();
  // A missing library state reads as an empty table; callers then find no device.
  return State == NULL ? NULL : State->astDevice;
}

KVFS_DEVICE *kvfs_GetDevice(UINT32 DevNum) {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  if (table == NULL) return NULL;
  for (UINT32 i = 0; i < KVFS_MAX_DEVICES; i++) {
    if (table[i].ucInUse && table[i].usDevNum == DevNum) {
      table[i].ulUseCount++;
      return &table[i];
    }
  }
  return NULL;
}

VOID kvfs_ReleaseDevice(KVFS_DEVICE *Dev) {
  // The use count never drops below zero, and a NULL device is ignored.
  if (Dev != NULL && Dev->ulUseCount > 0) Dev->ulUseCount--;
}

BOOLEAN kvfs_BlockInRange(CONST KVFS_DEVICE *Dev, UINT32 Block) {
  return kvfs_BlockPosition(Dev, Block) >= 0;
}

// The ranges are laid end to end in table order. With ranges 10..19 and 40..49, block 42 is at
// position 10 + 2 = 12, and block 25 gives -1. At most KVFS_MAX_RANGES ranges are searched,
// whatever ulRangeCount says.
INT32 kvfs_BlockPosition(CONST KVFS_DEVICE *Dev, UINT32 Block) {
  if (Dev == NULL) return -1;
  UINT32 base = 0;
  for (UINT32 i = 0; i < Dev->ulRangeCount && i < KVFS_MAX_RANGES; i++) {
    CONST KVFS_BLOCK_RANGE *r = &Dev->astRange[i];
    if (Block >= r->ulFirst && Block <= r->ulLast) return (INT32)(base + (Block - r->ulFirst));
    base += r->ulLast - r->ulFirst + 1;
  }
  return -1;
}

KVFS_BLOCK_NODE *kvfs_NodeOfBlock(KVFS_DEVICE *Dev, UINT32 Block) {
  INT32 pos = kvfs_BlockPosition(Dev, Block);
  // NULL for a block outside the ranges, a device without nodes, or a position past the node
  // count.
  if (pos < 0 || Dev->pNodes == NULL || (UINT32)pos >= Dev->ulNodeCount) return NULL;
  // The mount gives node i the block at position i; copies exchange block
  // numbers between nodes afterwards.
  if (Dev->pNodes[pos].ulBlockNum == Block) return &Dev->pNodes[pos];
  // Fallback for a block whose node no longer sits at its position: a linear scan by block number.
  for (UINT32 i = 0; i < Dev->ulNodeCount; i++) {
    if (Dev->pNodes[i].ulBlockNum == Block) return &Dev->pNodes[i];
  }
  return NULL;
}

UINT32 kvfs_BlockState(KVFS_DEVICE *Dev, UINT32 Block) {
  UINT8 first[KVFS_TAG_SIZE];
  UINT8 second[KVFS_TAG_SIZE];
  UINT32 flip = 0;
  kvfs_MemSet(first, sizeof(first), 0);
  kvfs_MemSet(second, sizeof(second), 0);
  // Returns 0xE0 when the spare of page index 1 or 2 fails to load or has a non-0xFF byte 0.
  // Otherwise it returns 0xFF when page index 1 was never written, and 1 when it was.
  if (Dev->pOps->pfuncLoadPageSpare(Dev, Block, 1, first, &flip) != KVFS_OK || first[KVFS_TAG_OFF_BAD] != 0xFF) {
    return 0xE0;
  }
  if (Dev->pOps->pfuncLoadPageSpare(Dev, Block, 2, second, &flip) == KVFS_OK && second[KVFS_TAG_OFF_BAD] == 0xFF) {
    return KvfsTagIsErased(first) ? 0xFF : 1;
  }
  return 0xE0;
}

UINT32 kvfs_EraseBucket(UINT32 EraseCount) {
  UINT32 bucket = EraseCount >> KVFS_ERASE_BUCKET_SHIFT;
  // Counts are divided by 2^KVFS_ERASE_BUCKET_SHIFT, and every count at or past the last bucket's
  // start shares that bucket.
  return bucket >= KVFS_ERASE_BUCKETS - 1 ? KVFS_ERASE_BUCKETS - 1 : bucket;
}

// Pre-increment, so from ulSeq 0 the first number handed out is 1. kvfs_UndoSeq takes back
// whichever number was handed out last.
UINT32 kvfs_NextSeq(KVFS_DEVICE *Dev) { return ++Dev->ulSeq; }

VOID kvfs_UndoSeq(KVFS_DEVICE *Dev) { Dev->ulSeq--; }

UINT32 kvfs_BlockSeq(KVFS_DEVICE *Dev, UINT32 Block) {
  UINT8 tag[KVFS_TAG_SIZE];
  UINT32 flip = 0;
  kvfs_MemSet(tag, sizeof(tag), 0xFF);
  // The sequence number of the tag on page index 1. An unreadable or unwritten page takes a fresh
  // number instead, which advances the device counter.
  if (Dev->pOps->pfuncLoadPageSpare(Dev, Block, 1, tag, &flip) == KVFS_OK && !KvfsTagIsErased(tag)) {
    return KvfsGet32(tag + KVFS_TAG_OFF_SEQ);
  }
  return kvfs_NextSeq(Dev);
}

static VOID MarkIdUsed(UINT8 *Bitmap, UINT32 Limit, UINT32 Id) {
  // IDs outside 1..Limit are ignored, so bit 0 is never set.
  if (Id >= 1 && Id <= Limit) Bitmap[Id >> 3] |= (UINT8)(1u << (Id & 7));
}

static VOID MarkTableIds(UINT8 *Bitmap, UINT32 Limit, CONST KVFS_NODE_LIST *Table, UINT32 Buckets, BOOLEAN Father) {
  for (UINT32 b = 0; b < Buckets; b++) {
    for (KVFS_BLOCK_NODE *n = Table[b].pHead; n != NULL; n = n->pHashNext) {
      // Data blocks are marked by the ID of the file they belong to, tree nodes by their own ID.
      MarkIdUsed(Bitmap, Limit, Father ? n->ulFatherID : n->ulObjectID);
    }
  }
}

// The smallest ID from 1 up that no directory, file or bad-table node, no
// data block (as its file's ID) and no open object uses: a data block whose
// file is gone must never become part of a new file. Only as many IDs as
// there are users can be taken, so the answer lies within users + 1 and a
// bitmap of that size decides it.
UINT32 kvfs_AllocObjectID(KVFS_DEVICE *Dev) {
  if (Dev == NULL) return KVFS_NO_OBJECT_ID;
  // Two IDs per object slot plus one on top of one per node. With 1000 nodes and 2 x
  // KVFS_OBJECTS_PER_DEVICE + 1 = 33, users is 1033, limit is 1034, and the bitmap is 130 bytes.
  UINT32 users = Dev->ulNodeCount + 2 * KVFS_OBJECTS_PER_DEVICE + 1;
  UINT32 limit = users + 1;
  // The cap keeps id <= limit from holding for every UINT32 value, which would make the loop
  // endless, and keeps the two top values out of reach.
  if (limit >= 0xFFFFFFFEu) limit = 0xFFFFFFFDu;
  UINT8 *bitmap = (UINT8 *)kvfs_Malloc(Dev, limit / 8 + 1);
  // A failed allocation gives no ID rather than a guess.
  if (bitmap == NULL) return KVFS_NO_OBJECT_ID;
  kvfs_MemSet(bitmap, limit / 8 + 1, 0);
  MarkTableIds(bitmap, limit, Dev->astDirHash, KVFS_DIR_HASH_BUCKETS, FALSE);
  MarkTableIds(bitmap, limit, Dev->astFileHash, KVFS_FILE_HASH_BUCKETS, FALSE);
  MarkTableIds(bitmap, limit, Dev->astDataHash, KVFS_DATA_HASH_BUCKETS, TRUE);
  if (Dev->pBadTable != NULL) MarkIdUsed(bitmap, limit, Dev->pBadTable->ulObjectID);
  UINT32 found = KVFS_NO_OBJECT_ID;
  for (UINT32 id = 1; id <= limit; id++) {
    if (bitmap[id >> 3] & (1u << (id & 7))) continue;
    // The open-object hook is asked only for candidates the bitmap left free, one at a time.
    if (gKvfsOpenObjectUsesIdHook != NULL && gKvfsOpenObjectUsesIdHook(Dev, id)) continue;
    found = id;
    break;
  }
  kvfs_Free(Dev, bitmap);
  return found;
}

UINT16 kvfs_NameSum(CONST CHAR8 *Name, UINT32 Length) {
  UINT8 sum = 0;
  UINT8 xorSum = 0;
  for (UINT32 i = 0; i < Length; i++) {
    UINT8 c = (UINT8)Name[i];
    // Only ASCII A to Z are folded, so names differing only in their case give the same sum.
    if (c >= 'A' && c <= 'Z') c = (UINT8)(c - 'A' + 'a');
    sum = (UINT8)(sum + c);
    xorSum ^= c;
  }
  // The low byte is the sum of the folded bytes modulo 256 and the high byte their XOR. "Ab" folds
  // to 0x61 and 0x62, giving a sum of 0xC3 and an XOR of 0x03, so the result is 0x03C3.
  return (UINT16)(sum | (xorSum << 8));
}

VOID kvfs_DebugLog(UINT32 ModuleId, UINT32 LevelWord, UINT32 Level, CONST CHAR8 *Format, UINTN Arg1, UINTN Arg2,
                   UINTN Arg3, UINTN Arg4) {
  // Only the level of the call decides; tracing is never printed.
  if (Level == KVFS_LOG_TRACE || Format == NULL) return;
  // Every level other than trace prints at DEBUG_ERROR with exactly four values; ModuleId,
  // LevelWord and gKvfsDebugLevel play no part.
  DebugPrint(DEBUG_ERROR, Format, Arg1, Arg2, Arg3, Arg4);
}

VOID *kvfs_Malloc(KVFS_DEVICE *Dev, UINTN Size) {
  VOID *buffer = NULL;
  // Any AllocatePool failure yields NULL, whatever buffer was set to.
  if (gBS->AllocatePool(EfiBootServicesData, Size, &buffer) != EFI_SUCCESS) buffer = NULL;
  KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_Malloc]:dev 0x%x size %d -> 0x%x\n", Dev, Size, buffer, 4);
  return buffer;
}

VOID kvfs_Free(KVFS_DEVICE *Dev, VOID *Buffer) {
  KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_Free]:dev 0x%x buffer 0x%x\n", Dev, Buffer, 3, 4);
  if (Buffer != NULL) gBS->FreePool(Buffer);
}

// The length comes before the fill value, in the order InternalSetMem takes them.
VOID kvfs_MemSet(VOID *Buffer, UINTN Length, UINT8 Value) { InternalSetMem(Buffer, Length, Value); }

VOID kvfs_MemCpy(VOID *Destination, CONST VOID *Source, UINTN Length) {
  InternalCopyMem(Destination, Source, Length);
}

// Empty hooks: locking adds no exclusion in this image.
VOID kvfs_GlobalLock(VOID) {}
VOID kvfs_GlobalUnLock(VOID) {}
VOID kvfs_DeviceLock(KVFS_DEVICE *Dev) {}
VOID kvfs_DeviceUnLock(KVFS_DEVICE *Dev) {}

// The same lookup as kvfs_GetDevice, but it leaves ulUseCount unchanged.
static KVFS_DEVICE *FindDeviceQuietly(UINT32 DevNum) {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  if (table == NULL) return NULL;
  for (UINT32 i = 0; i < KVFS_MAX_DEVICES; i++) {
    if (table[i].ucInUse && table[i].usDevNum == DevNum) return &table[i];
  }
  return NULL;
}

KVFS_STATUS kvfs_DeviceLockByNum(UINT32 DevNum) {
  KVFS_DEVICE *dev = FindDeviceQuietly(DevNum);
  // An unknown number gives KVFS_ERR_PARAM without setting gKvfsErrNo.
  if (dev == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_DeviceLockByNum]:dev is null!!\r\n", 1, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  kvfs_DeviceLock(dev);
  return KVFS_OK;
}

KVFS_STATUS kvfs_DeviceUnLockByNum(UINT32 DevNum) {
  KVFS_DEVICE *dev = FindDeviceQuietly(DevNum);
  if (dev == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_DeviceUnLockByNum]:dev is null!!\r\n", 1, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  kvfs_DeviceUnLock(dev);
  return KVFS_OK;
}
