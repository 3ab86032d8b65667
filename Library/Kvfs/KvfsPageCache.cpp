// kvfs page buffer cache and page I/O.
//
// Every flush writes an object's dirty pages as one batch: all pages but the
// last carry KVFS_BATCH_CONTINUES in tag byte 3, so the mount can tell a
// batch that a power cut interrupted and drop it whole.
//
// A file's page keeps the modification time its tag carries
// (KVFS_TAG_OFF_MTIME) in the tag area of its buffer: a page read and
// written again, or copied to another block, keeps it, and a flush raises
// it to the file's close time (StampFilePages).
#include "KvfsCore.h"

#include "KvfsHwEcc.h"

// Keeps a pool of page buffers on two doubly linked lists of the device: a clean list of empty and
// valid cached pages, and a dirty list of pages not yet on flash, plus one spare buffer that is on
// neither list. kvfs_pageWrite and kvfs_pageRead take buffers by reference count through
// kvfs_IsInBuf or kvfs_GetFreeBuf and give them back with kvfs_PutBackBuf. kvfs_FlushAllPageBuf
// writes the dirty list one object at a time, starting from the object that owns its head. Each
// object goes one of three ways: appended behind the written part of its block, moved with its
// current pages to a fresh block, or given a first block when it has no node yet. kvfs_pageWrite
// flushes before it dirties a page of another object, so the dirty list holds pages of one
// father/object pair at a time.
KVFS_DIR_NAME_FN gKvfsUpdateDirNameHook = NULL;

// ======================= Lists =======================

static VOID Unlink(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  // The spare buffer is never linked, so there is nothing to unlink; for the others ucInDirty
  // picks which list's head and tail are adjusted.
  if (Buf->ucIsRemain) return;
  KVFS_PAGE_BUF **head = Buf->ucInDirty ? &Dev->pDirtyHead : &Dev->pCleanHead;
  KVFS_PAGE_BUF **tail = Buf->ucInDirty ? &Dev->pDirtyTail : &Dev->pCleanTail;
  // A buffer with no neighbours counts as the head only if the head points to it, so a buffer on
  // no list leaves both lists unchanged.
  if (Buf->pPrev != NULL) Buf->pPrev->pNext = Buf->pNext; else if (*head == Buf) *head = Buf->pNext;
  if (Buf->pNext != NULL) Buf->pNext->pPrev = Buf->pPrev; else if (*tail == Buf) *tail = Buf->pPrev;
  Buf->pNext = Buf->pPrev = NULL;
}

// Valid buffers go to the clean list's tail and empty ones to its head, so a scan from the head
// meets empty buffers first and then the valid ones that were cached longest ago.
static VOID Append(KVFS_PAGE_BUF **Head, KVFS_PAGE_BUF **Tail, KVFS_PAGE_BUF *Buf) {
  Buf->pPrev = *Tail;
  Buf->pNext = NULL;
  if (*Tail != NULL) (*Tail)->pNext = Buf; else *Head = Buf;
  *Tail = Buf;
}

static VOID Prepend(KVFS_PAGE_BUF **Head, KVFS_PAGE_BUF **Tail, KVFS_PAGE_BUF *Buf) {
  Buf->pPrev = NULL;
  Buf->pNext = *Head;
  if (*Head != NULL) (*Head)->pPrev = Buf; else *Tail = Buf;
  *Head = Buf;
}

// Both areas are set to 0xFF, the erased NAND value, and the keys and length go to zero, so a
// reset buffer matches no object that has nonzero IDs.
static VOID ResetContent(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  kvfs_MemSet(Buf->pData, KvfsPds(Dev), 0xFF);
  kvfs_MemSet(Buf->pTag, KVFS_TAG_SIZE, 0xFF);
  Buf->ulType = 0;
  Buf->ulFatherID = 0;
  Buf->ulObjectID = 0;
  Buf->ulPageID = 0;
  Buf->usLength = 0;
  Buf->usLowModified = 0;
}

// Takes the first clean-list buffer that nobody references, even a valid cached page, whose
// content is lost; dirty buffers are never taken. The buffer stays where it is in the list, is
// marked empty and comes back with a count of 1 that the caller must drop with kvfs_PutBackBuf.
KVFS_PAGE_BUF *kvfs_GetFreeBuf(KVFS_DEVICE *Dev) {
  if (Dev == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_GetFreeBuf]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return NULL;
  }
  for (KVFS_PAGE_BUF *b = Dev->pCleanHead; b != NULL; b = b->pNext) {
    if (b->usRefCount != 0) continue;
    ResetContent(Dev, b);
    b->usState = KVFS_BUF_EMPTY;
    b->usRefCount = 1;
    return b;
  }
  KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_GetFreeBuf]:can't find a free pagebuf\n", 1, 2, 3, 4);
  return NULL;
}

// The spare buffer is reset and given a count of 1 on every call, whatever its count was; the
// flush code uses it for pages that it copies from an old block and puts it back after each page.
KVFS_PAGE_BUF *kvfs_GetRemainBuf(KVFS_DEVICE *Dev) {
  if (Dev == NULL || Dev->pRemainBuf == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_GetRemainBuf]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return NULL;
  }
  KVFS_PAGE_BUF *b = Dev->pRemainBuf;
  ResetContent(Dev, b);
  b->usRefCount = 1;
  return b;
}

// Only the count drops: the buffer keeps its list and content, so a valid page stays cached for
// the next kvfs_IsInBuf.
KVFS_STATUS kvfs_PutBackBuf(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  if (Dev == NULL || Buf == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_PutBackBuf]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  if (Buf->usRefCount == 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_PutBackBuf]:the buffer is not used \n", 1, 2, 3, 4);
    return KVFS_ERR_BUF_NOT_USED;
  }
  Buf->usRefCount--;
  return KVFS_OK;
}

static BOOLEAN KeyMatches(CONST KVFS_PAGE_BUF *B, UINT32 FatherID, UINT32 ObjectID, UINT32 PageID) {
  return B->ulFatherID == FatherID && B->ulObjectID == ObjectID && B->ulPageID == PageID;
}

// Empty buffers are skipped because their keys are stale; unlike kvfs_IsInBuf this takes no
// reference.
KVFS_PAGE_BUF *kvfs_FindPageBufInList(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *ListHead, UINT32 FatherID, UINT32 ObjectID,
                                      UINT32 PageID) {
  for (KVFS_PAGE_BUF *b = ListHead; b != NULL; b = b->pNext) {
    if (b->usState != KVFS_BUF_EMPTY && KeyMatches(b, FatherID, ObjectID, PageID)) return b;
  }
  return NULL;
}

// Clean buffers count only when valid; a hit on either list gets one more reference, which the
// caller must put back.
KVFS_PAGE_BUF *kvfs_IsInBuf(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID, UINT32 PageID) {
  if (Dev == NULL) return NULL;
  KVFS_PAGE_BUF *hit = NULL;
  for (KVFS_PAGE_BUF *b = Dev->pCleanHead; b != NULL && hit == NULL; b = b->pNext) {
    if (b->usState == KVFS_BUF_VALID && KeyMatches(b, FatherID, ObjectID, PageID)) hit = b;
  }
  if (hit == NULL) hit = kvfs_FindPageBufInList(Dev, Dev->pDirtyHead, FatherID, ObjectID, PageID);
  if (hit != NULL) hit->usRefCount++;
  return hit;
}

// The spare buffer is refused. Clearing ucInDirty makes a former dirty buffer clean, and a buffer
// put here as valid lands at the tail as the newest cached page.
KVFS_STATUS kvfs_InsertToPageBufList(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf, BOOLEAN Empty) {
  if (Dev == NULL || Buf == NULL || Buf->ucIsRemain) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_InsertToPageBufList]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  kvfs_GlobalLock();
  Unlink(Dev, Buf);
  Buf->ucInDirty = 0;
  if (Empty) {
    Buf->usState = KVFS_BUF_EMPTY;
    Prepend(&Dev->pCleanHead, &Dev->pCleanTail, Buf);
  } else {
    Buf->usState = KVFS_BUF_VALID;
    Append(&Dev->pCleanHead, &Dev->pCleanTail, Buf);
  }
  kvfs_GlobalUnLock();
  return KVFS_OK;
}

KVFS_STATUS kvfs_InsertToDirtyList(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  if (Dev == NULL || Buf == NULL || Buf->ucIsRemain) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_InsertToDirtyList]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  kvfs_GlobalLock();
  // A buffer that is already dirty keeps its place, so writing a page again does not change the
  // order of the dirty list.
  if (!(Buf->ucInDirty && Buf->usState == KVFS_BUF_DIRTY)) {
    Unlink(Dev, Buf);
    Buf->ucInDirty = 1;
    Buf->usState = KVFS_BUF_DIRTY;
    Append(&Dev->pDirtyHead, &Dev->pDirtyTail, Buf);
  }
  kvfs_GlobalUnLock();
  return KVFS_OK;
}

KVFS_STATUS kvfs_ClearBuf(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  if (Dev == NULL || Buf == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ClearBuf]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  // A buffer that someone still references is refused and left as it is.
  if (Buf->usRefCount != 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_ClearBuf]:the buffer is not used \n", 1, 2, 3, 4);
    return KVFS_ERR_BUF_NOT_USED;
  }
  ResetContent(Dev, Buf);
  // The spare buffer is only reset; it never joins a list.
  if (Buf->ucIsRemain) return KVFS_OK;
  return kvfs_InsertToPageBufList(Dev, Buf, TRUE);
}

// Empties a buffer whatever its count: its holder keeps a reference to an
// empty buffer and puts it back as usual.
static VOID DropBuf(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  // The count is zeroed so that kvfs_ClearBuf accepts the buffer and then restored, so each
  // holder's later kvfs_PutBackBuf still balances.
  UINT16 refs = Buf->usRefCount;
  Buf->usRefCount = 0;
  kvfs_ClearBuf(Dev, Buf);
  Buf->usRefCount = refs;
}

static VOID EmptyList(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Head) {
  KVFS_PAGE_BUF *b = Head;
  // next is saved first because clearing moves the buffer to the head of the clean list, which
  // changes its pNext. Unreferenced non-empty buffers are cleared; referenced dirty buffers are
  // emptied anyway and their data is lost; referenced clean buffers are kept.
  while (b != NULL) {
    KVFS_PAGE_BUF *next = b->pNext;
    if (b->usRefCount == 0 && b->usState != KVFS_BUF_EMPTY) kvfs_ClearBuf(Dev, b);
    else if (b->ucInDirty) DropBuf(Dev, b);
    b = next;
  }
}

VOID kvfs_BufSetValidEmpty(KVFS_DEVICE *Dev) { EmptyList(Dev, Dev->pCleanHead); }
VOID kvfs_BufSetDirtyEmpty(KVFS_DEVICE *Dev) { EmptyList(Dev, Dev->pDirtyHead); }
VOID kvfs_BufSetAllEmpty(KVFS_DEVICE *Dev) {
  // The dirty list goes first: its buffers land empty on the clean list, and the clean pass then
  // skips them.
  kvfs_BufSetDirtyEmpty(Dev);
  kvfs_BufSetValidEmpty(Dev);
}

KVFS_STATUS kvfs_BufIsAllFree(KVFS_DEVICE *Dev) {
  // Only the clean list is checked for references; the dirty list has to be empty, and the spare
  // buffer is not checked.
  for (KVFS_PAGE_BUF *b = Dev->pCleanHead; b != NULL; b = b->pNext) {
    if (b->usRefCount != 0) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BufIsAllFree]:buffer has been used!usRefCount:0x%!\r\n", b->usRefCount, 2, 3, 4);
      return KVFS_ERR_BUF_NOT_USED;
    }
  }
  if (Dev->pDirtyHead != NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BufIsAllFree]:pPageBuf is not null!pPageBuf:0x%!\r\n", Dev->pDirtyHead, 2, 3, 4);
    return KVFS_ERR_BUF_IN_USE;
  }
  return KVFS_OK;
}

UINT32 kvfs_CntSameNodePageBuf(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *ListHead, CONST KVFS_BLOCK_NODE *Node) {
  UINT32 count = 0;
  for (KVFS_PAGE_BUF *b = ListHead; b != NULL; b = b->pNext) {
    // Buffers are matched by father and object ID alone, whatever their state.
    if (b->ulFatherID == Node->ulFatherID && b->ulObjectID == Node->ulObjectID) count++;
  }
  return count;
}

UINT32 kvfs_PageBufInUse(KVFS_DEVICE *Dev) {
  UINT32 count = 0;
  for (KVFS_PAGE_BUF *b = Dev->pCleanHead; b != NULL; b = b->pNext) count += b->usRefCount > 0 ? 1 : 0;
  for (KVFS_PAGE_BUF *b = Dev->pDirtyHead; b != NULL; b = b->pNext) count += b->usRefCount > 0 ? 1 : 0;
  // The spare buffer counts too when it is held.
  if (Dev->pRemainBuf != NULL && Dev->pRemainBuf->usRefCount > 0) count++;
  return count;
}

VOID kvfs_DropObjectCache(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID, UINT32 Block) {
  // Cached tags of Block are expired first. The dirty pass runs before the clean pass: the dirty
  // buffers it empties move to the clean list, where the second pass skips them as empty. Buffers
  // still held stay held but empty.
  kvfs_ExpireBlockInfoOfBlock(Dev, Block);
  for (UINT32 pass = 0; pass < 2; pass++) {
    KVFS_PAGE_BUF *b = pass == 0 ? Dev->pDirtyHead : Dev->pCleanHead;
    while (b != NULL) {
      KVFS_PAGE_BUF *next = b->pNext;
      if (b->usState != KVFS_BUF_EMPTY && b->ulFatherID == FatherID && b->ulObjectID == ObjectID) DropBuf(Dev, b);
      b = next;
    }
  }
}

VOID kvfs_SetFillerPage(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf, UINT32 Type, UINT32 FatherID, UINT32 ObjectID,
                        UINT32 PageID) {
  // Makes a placeholder page: erased content and length 0, carrying the keys it will be written
  // with.
  ResetContent(Dev, Buf);
  Buf->ulType = Type;
  Buf->ulFatherID = FatherID;
  Buf->ulObjectID = ObjectID;
  Buf->ulPageID = PageID;
}

// ======================= One page =======================

KVFS_STATUS kvfs_FillPageBufFromFlash(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf, UINT32 Block, UINT32 Index,
                                      BOOLEAN MakeValid, UINT32 *BitFlip) {
  // Reads data page Index of Block and its tag into Buf, then takes the buffer's keys and length
  // from the tag.
  if (Dev == NULL || Buf == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FillPageBufFromFlash]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  KVFS_STATUS status = KVFS_OK;
  // Up to three reads. An ECC error is logged on every attempt and other errors only on the third;
  // status holds the result of the last attempt.
  for (UINT32 attempt = 0; attempt < 3; attempt++) {
    // The driver gets Index + 1 as the page number, so data page indexes start one page into the
    // block.
    status = Dev->pOps->pfuncLoadPage(Dev, Block, Index + 1, Buf->pData, Buf->pTag, BitFlip);
    if (status == KVFS_OK) break;
    if (status == KVFS_ERR_NAND) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FillPageBufFromFlash]:ecc error? block num is %d ,pageNum is %d\n", Block, Index,
               3, 4);
    } else if (attempt == 2) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FillPageBufFromFlash]:read from flash error? block num is %d ,pageNum is %d\n",
               Block, Index, 3, 4);
    }
  }
  if (status != KVFS_OK) {
    // Only a page that no attempt could read makes the block suspect.
    kvfs_FindBadBlock(Dev, Block, KVFS_BAD_READ);
    kvfs_NoteDamage(Dev, Block);
    return status;
  }
  // The length is capped at the page data size so that an erased or garbled tag cannot make later
  // copies run past the data area; an erased length of 0xFFFF, for example, becomes KvfsPds(Dev).
  Buf->usLength = KvfsGet16(Buf->pTag + KVFS_TAG_OFF_LENGTH);
  if (Buf->usLength > KvfsPds(Dev)) Buf->usLength = (UINT16)KvfsPds(Dev);
  Buf->ulFatherID = KvfsGet32(Buf->pTag + KVFS_TAG_OFF_FATHER);
  Buf->ulObjectID = KvfsGet32(Buf->pTag + KVFS_TAG_OFF_OBJECT);
  Buf->ulPageID = KvfsGet32(Buf->pTag + KVFS_TAG_OFF_PAGE_ID);
  Buf->ulType = Buf->pTag[KVFS_TAG_OFF_TYPE];
  // The buffer now mirrors flash, so no modified range is kept.
  Buf->usLowModified = 0;
  // With MakeValid the buffer joins the clean list as valid at its tail; otherwise its list links
  // are left unchanged.
  if (MakeValid) kvfs_InsertToPageBufList(Dev, Buf, FALSE);
  return KVFS_OK;
}

static UINT16 HeaderNameSum(KVFS_DEVICE *Dev, CONST UINT8 *Data) {
  // The stored name length is clamped twice, to KVFS_NAME_MAX and to the bytes left in the page
  // after the name offset, so a corrupt length cannot make the checksum read past the page.
  UINT32 len = KvfsGet32(Data + KVFS_HEADER_NAME_LEN_OFFSET);
  UINT32 room = KvfsPds(Dev) - KVFS_HEADER_NAME_OFFSET;
  if (len > KVFS_NAME_MAX) len = KVFS_NAME_MAX;
  if (len > room) len = room;
  return kvfs_NameSum((CONST CHAR8 *)(Data + KVFS_HEADER_NAME_OFFSET), len);
}

KVFS_STATUS kvfs_FlushPageBufToFlash(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf, UINT32 Block, UINT32 Index,
                                     BOOLEAN MakeValid, UINT32 Seq, UINT8 Batch) {
  if (Dev == NULL || Buf == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushPageBufToFlash]:para is error!pDev:0x%x!\r\n", Dev, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  UINT8 *tag = Buf->pTag;
  // The modification time is read before the tag is reset to 0xFF, which wipes it; only file and
  // data pages get it back, and other types carry an erased field.
  UINT32 mtime = KvfsGet32(tag + KVFS_TAG_OFF_MTIME);
  kvfs_MemSet(tag, KVFS_TAG_SIZE, 0xFF);
  tag[KVFS_TAG_OFF_BAD] = 0xFF;
  tag[KVFS_TAG_OFF_TYPE] = (UINT8)Buf->ulType;
  // This byte is nonzero on a written page and 0xFF on an erased one.
  tag[KVFS_TAG_OFF_WRITTEN] = 1;
  tag[KVFS_TAG_OFF_BATCH] = Batch;
  KvfsPut32(tag + KVFS_TAG_OFF_SEQ, Seq);
  KvfsPut32(tag + KVFS_TAG_OFF_PAGE_ID, Buf->ulPageID);
  // Only page 0 of a directory or file holds a header with a name, so only that page carries a
  // name checksum; every other page carries 0.
  BOOLEAN header = Buf->ulPageID == 0 && (Buf->ulType == KVFS_TYPE_DIR || Buf->ulType == KVFS_TYPE_FILE);
  KvfsPut16(tag + KVFS_TAG_OFF_NAME_SUM, header ? HeaderNameSum(Dev, Buf->pData) : 0);
  KvfsPut16(tag + KVFS_TAG_OFF_LENGTH, Buf->usLength);
  KvfsPut32(tag + KVFS_TAG_OFF_FATHER, Buf->ulFatherID);
  KvfsPut32(tag + KVFS_TAG_OFF_OBJECT, Buf->ulObjectID);
  if (Buf->ulType == KVFS_TYPE_FILE || Buf->ulType == KVFS_TYPE_DATA) KvfsPut32(tag + KVFS_TAG_OFF_MTIME, mtime);
  tag[KVFS_TAG_OFF_END] = 0xFF;
  // Same Index + 1 mapping as the read. When the program fails, the block is reported as bad for
  // writing and the buffer's lists are left unchanged, although its tag has already been
  // rewritten.
  if (Dev->pOps->pfuncWritePage(Dev, Block, Index + 1, Buf->pData, Buf->pTag) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushPageBufToFlash]:pfuncWritePage error, block %d, page %d\n", Block, Index, 3,
             4);
    kvfs_FindBadBlock(Dev, Block, KVFS_BAD_WRITE);
    return KVFS_ERR_PAGE_WRITE;
  }
  // With MakeValid the buffer leaves the dirty list and becomes a valid clean page.
  if (MakeValid) kvfs_InsertToPageBufList(Dev, Buf, FALSE);
  return KVFS_OK;
}

// ======================= Flush =======================

static KVFS_PAGE_BUF *DirtyOf(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID, UINT32 PageID) {
  // Every buffer on the dirty list is dirty, so only the keys are compared.
  for (KVFS_PAGE_BUF *b = Dev->pDirtyHead; b != NULL; b = b->pNext) {
    if (KeyMatches(b, FatherID, ObjectID, PageID)) return b;
  }
  return NULL;
}

// Highest page ID among the object's dirty buffers below Limit, or -1.
static INT32 HighestDirty(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID, UINT32 Limit) {
  // For example, dirty page IDs 0, 3 and 7 with Limit 5 give 3.
  INT32 high = -1;
  for (KVFS_PAGE_BUF *b = Dev->pDirtyHead; b != NULL; b = b->pNext) {
    if (b->ulFatherID == FatherID && b->ulObjectID == ObjectID && b->ulPageID < Limit && (INT32)b->ulPageID > high) {
      high = (INT32)b->ulPageID;
    }
  }
  return high;
}

// After a successful batch: the object's dirty pages below Limit are clean
// copies of the flash now.
static VOID MakeObjectValid(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID, UINT32 Limit) {
  // next is saved first because the insert moves b to the tail of the clean list.
  KVFS_PAGE_BUF *b = Dev->pDirtyHead;
  while (b != NULL) {
    KVFS_PAGE_BUF *next = b->pNext;
    if (b->ulFatherID == FatherID && b->ulObjectID == ObjectID && b->ulPageID < Limit) {
      kvfs_InsertToPageBufList(Dev, b, FALSE);
    }
    b = next;
  }
}

// Dirty pages of the object that no block of it can hold (page ID past the
// block) are dropped: left in the dirty list they would keep the flush
// loop going for ever.
static BOOLEAN DropUnwritable(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID) {
  // This runs after a flush of the object has succeeded, when anything of the object still dirty
  // lies at or past the page limit of its type; TRUE makes the caller report KVFS_ERR_FLUSH.
  BOOLEAN dropped = FALSE;
  KVFS_PAGE_BUF *b = Dev->pDirtyHead;
  while (b != NULL) {
    KVFS_PAGE_BUF *next = b->pNext;
    if (b->ulFatherID == FatherID && b->ulObjectID == ObjectID) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]: drop page %d of object %d, no room in a block\n", b->ulPageID,
               ObjectID, 3, 4);
      DropBuf(Dev, b);
      dropped = TRUE;
    }
    b = next;
  }
  return dropped;
}

// The node of the file a block belongs to: the file node itself for its
// first block (type 1), the file whose object ID is a data block's father ID
// (type 2); NULL for other objects and for a file not on flash yet.
static KVFS_BLOCK_NODE *FileOfBlock(KVFS_DEVICE *Dev, UINT32 Type, UINT32 FatherID, UINT32 ObjectID) {
  // For a data block the file's hash bucket is walked and only object IDs are compared.
  if (Type == KVFS_TYPE_FILE) return kvfs_FindNode(Dev, Type, FatherID, ObjectID);
  if (Type != KVFS_TYPE_DATA) return NULL;
  for (KVFS_BLOCK_NODE *n = Dev->astFileHash[FatherID & (KVFS_FILE_HASH_BUCKETS - 1)].pHead; n != NULL;
       n = n->pHashNext) {
    if (n->ulObjectID == FatherID) return n;
  }
  return NULL;
}

// Every page of a file that a flush writes carries at least the file's
// newest close time, and so does a header copy among them: a page that
// replaces the one a close stamped never takes the time back.
static VOID StampFilePages(KVFS_DEVICE *Dev, UINT32 Type, UINT32 FatherID, UINT32 ObjectID) {
  KVFS_BLOCK_NODE *file = FileOfBlock(Dev, Type, FatherID, ObjectID);
  // A ulTagMtime of 0 means no close time was recorded, and nothing is stamped.
  if (file == NULL || file->ulTagMtime == 0) return;
  UINT32 mtime = file->ulTagMtime;
  for (KVFS_PAGE_BUF *b = Dev->pDirtyHead; b != NULL; b = b->pNext) {
    if (b->ulFatherID != FatherID || b->ulObjectID != ObjectID) continue;
    UINT32 carried = KvfsGet32(b->pTag + KVFS_TAG_OFF_MTIME);
    // Raised, never lowered: with a close time of 500 a page carrying 480 or no time gets 500, and
    // one carrying 520 keeps 520.
    if (carried == KVFS_NO_MTIME || carried < mtime) KvfsPut32(b->pTag + KVFS_TAG_OFF_MTIME, mtime);
    // The header's own time field is raised only when the buffer holds a whole header, so nothing
    // is written past the page's length.
    if (Type == KVFS_TYPE_FILE && b->ulPageID == 0 && b->usLength >= KVFS_OBJECT_HEADER_BYTES &&
        KvfsGet32(b->pData + KVFS_HEADER_MTIME_OFFSET) < mtime) {
      KvfsPut32(b->pData + KVFS_HEADER_MTIME_OFFSET, mtime);
    }
  }
}

// The whole dirty list is emptied, and referenced buffers are kept held but empty, so the
// unwritten data is lost; Status comes back unchanged.
static KVFS_STATUS FailFlush(KVFS_DEVICE *Dev, KVFS_STATUS Status) {
  kvfs_BufSetDirtyEmpty(Dev);
  return Status;
}

// Pages an object keeps when it moves to a new block.
static INT32 PagesToCopy(KVFS_DEVICE *Dev, UINT32 Type, UINT32 Size) {
  // With a page data size of 2048: a file of 5000 bytes gives 4999/2048 + 2 = 4, the header and
  // three data pages, capped at two fewer than the data pages of a block; a data block of 5000
  // bytes gives 3, and one of 2048 bytes gives 1; a directory keeps only its header; an unknown
  // type gives -1.
  UINT32 pds = KvfsPds(Dev);
  UINT32 pages = KvfsDataPages(Dev);
  switch (Type) {
    case KVFS_TYPE_DIR: return 1;
    case KVFS_TYPE_FILE: {
      if (Size == 0) return 1;
      if (Size == 1) return 2;
      UINT32 l = (Size - 1) / pds + 2;
      return (INT32)(l < pages - 2 ? l : pages - 2);
    }
    case KVFS_TYPE_DATA:
    case KVFS_TYPE_BAD_TABLE: {
      if (Size < 2) return 1;
      UINT32 l = (Size - 1) / pds + 1;
      return (INT32)(l < pages ? l : pages);
    }
    default: return -1;
  }
}

// Highest page ID a block of this type holds, plus one.
static UINT32 PageLimit(KVFS_DEVICE *Dev, UINT32 Type) {
  // With 64 data pages, for example, a file block holds page IDs 0 to 61 and a data block 0 to 63.
  if (Type == KVFS_TYPE_DIR) return 1;
  if (Type == KVFS_TYPE_FILE) return KvfsDataPages(Dev) - 2;
  return KvfsDataPages(Dev);
}

// Path A: the dirty pages fit behind the written part of the node's block.
// Returns 1 when they do not fit (the caller copies to a new block).
static KVFS_STATUS FlushAppend(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT32 FatherID,
                               UINT32 ObjectID) {
  // d counts only the pages that can go into this block; those past the limit are left for
  // DropUnwritable.
  UINT32 limit = PageLimit(Dev, Type);
  UINT32 d = 0;
  for (KVFS_PAGE_BUF *b = Dev->pDirtyHead; b != NULL; b = b->pNext) {
    if (b->ulFatherID == FatherID && b->ulObjectID == ObjectID && b->ulPageID < limit) d++;
  }
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Node->ulBlockNum);
  if (info == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]:can't get free blockInfo ?\n", 1, 2, 3, 4);
    return KVFS_ERR_NO_BI_OR_BUF;
  }
  // Only the tags that locate the end of the written part are read here;
  // a block the pages do not fit into is not read any further.
  if (kvfs_LoadBlockInfo(Dev, info, 0, &Node->ulBitFlip) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]:kvfs_load block Info error? ?\n", 1, 2, 3, 4);
    kvfs_PutBackBlockInfo(Dev, info);
    return KVFS_ERR_BI_LOAD;
  }
  // f is the number of unwritten data pages after the written part.
  UINT32 f = FreePageCount(Dev, info);
  KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_FlushAllPageBuf]: dirtyPageCout is %d ,freePageCount is %d \n", d, f, 3, 4);
  // With nothing to write the flush counts as done. 1 is not a status code: it tells
  // kvfs_FlushAllPageBuf to take path B.
  if (f < d || d == 0) {
    kvfs_PutBackBlockInfo(Dev, info);
    return d == 0 ? KVFS_OK : 1;
  }
  KVFS_FLUSH_CTX ctx;
  // An empty block gets a new sequence number; otherwise the new pages reuse the one on the
  // block's first page.
  ctx.ulSeq = KvfsTagIsErased(info->pPages[0].aucTag) ? kvfs_NextSeq(Dev)
                                                      : KvfsGet32(info->pPages[0].aucTag + KVFS_TAG_OFF_SEQ);
  ctx.iFailedPage = -1;
  kvfs_PutBackBlockInfo(Dev, info);
  // The first free index: with 64 data pages and 10 free, writing starts at 54.
  UINT32 next = KvfsDataPages(Dev) - f;
  UINT32 written = 0;
  // Pages go out in ascending ID order, and the d-th one ends the batch: dirty IDs 2, 5 and 9 are
  // written CONTINUES, CONTINUES, END.
  for (UINT32 pid = 0; pid < limit; pid++) {
    KVFS_PAGE_BUF *buf = DirtyOf(Dev, FatherID, ObjectID, pid);
    if (buf == NULL) continue;
    UINT8 batch = written + 1 == d ? KVFS_BATCH_END : KVFS_BATCH_CONTINUES;
    if (kvfs_FlushPageBufToFlash(Dev, buf, Node->ulBlockNum, next, FALSE, ctx.ulSeq, batch) != KVFS_OK) {
      // After a failed program the block is recovered with the failed index in ctx, and the same
      // page is tried once more at the same index of Node->ulBlockNum, which the recovery may have
      // changed.
      ctx.iFailedPage = (INT32)next;
      if (kvfs_RecoverBlock(Dev, Node, &ctx) != KVFS_OK ||
          kvfs_FlushPageBufToFlash(Dev, buf, Node->ulBlockNum, next, FALSE, ctx.ulSeq, batch) != KVFS_OK) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]: Flush err, blk %d, page %d\n", Node->ulBlockNum, next, 3,
                 4);
        kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
        // The object's pages stay dirty here; the caller then empties the dirty list.
        return KVFS_ERR_FLUSH;
      }
    }
    // Once a page sits at an index other than its ID, for example page 3 at index 54,
    // kvfs_pageRead can no longer use the ID as the index.
    if (pid != next) Node->ucCompact = 0;
    KVFS_BLOCK_INFO *cached = kvfs_IsInBlockInfoList(Dev, Node->ulBlockNum);
    // The cached tags of the block are expired from the written index, so the next lookup reads
    // them again.
    kvfs_ExpireBlockInfo(Dev, cached, (INT32)next);
    // The header's new place and name checksum are kept on the node, so kvfs_pageRead can go
    // straight to the header.
    if (pid == 0 && (Type == KVFS_TYPE_DIR || Type == KVFS_TYPE_FILE)) {
      Node->ulNameSum = KvfsGet16(buf->pTag + KVFS_TAG_OFF_NAME_SUM);
      Node->iHeaderPage = (INT32)next;
    }
    next++;
    written++;
  }
  MakeObjectValid(Dev, FatherID, ObjectID, limit);
  return KVFS_OK;
}

// Writes pages 0 .. Count-1 of the object to a fresh block: its dirty pages
// and, from OldInfo (NULL for a new object), the newest copies of the
// others. Sets *WriteFailed when a program of the fresh block failed.
static KVFS_STATUS WriteObjectPages(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Fresh, KVFS_BLOCK_INFO *OldInfo,
                                    UINT32 OldBlock, UINT32 Type, UINT32 FatherID, UINT32 ObjectID, UINT32 Count, UINT32 Seq,
                                    BOOLEAN *WriteFailed) {
  *WriteFailed = FALSE;
  // Finds the last page that exists, dirty or on the old block; trailing pages that exist nowhere
  // are not written. With Count 0 or no page found nothing is written and KVFS_OK is returned.
  INT32 last = -1;
  for (UINT32 p = 0; p < Count; p++) {
    if (DirtyOf(Dev, FatherID, ObjectID, p) != NULL || (OldInfo != NULL && FindPageInBlock(Dev, OldInfo, p) >= 0)) {
      last = (INT32)p;
    }
  }
  // Every page up to the last one is written at the index equal to its ID, so the fresh block has
  // no gaps and maps each ID to its index.
  for (UINT32 p = 0; (INT32)p <= last; p++) {
    UINT8 batch = (INT32)p == last ? KVFS_BATCH_END : KVFS_BATCH_CONTINUES;
    KVFS_PAGE_BUF *buf = DirtyOf(Dev, FatherID, ObjectID, p);
    BOOLEAN remain = FALSE;
    if (buf == NULL) {
      INT32 index = OldInfo != NULL ? FindPageInBlock(Dev, OldInfo, p) : KVFS_NO_PAGE;
      // A page that is not dirty goes through the single spare buffer, which is put back after
      // each page so the next page can reuse it.
      buf = kvfs_GetRemainBuf(Dev);
      if (buf == NULL) return KVFS_ERR_FLUSH;
      remain = TRUE;
      if (index < 0) {
        if (OldInfo != NULL) {
          KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_FlushAllPageBuf]: can't find page %d in block %d??\n", p, OldBlock, 3, 4);
        }
        // A page never written still takes its index, empty: the written
        // part of a block has no gaps.
        kvfs_SetFillerPage(Dev, buf, Type, FatherID, ObjectID, p);
      } else {
        UINT32 flip = 0;
        // MakeValid is FALSE so the spare buffer stays unlinked. A failed read returns without
        // setting *WriteFailed, so the caller does not try another block.
        if (kvfs_FillPageBufFromFlash(Dev, buf, OldBlock, (UINT32)index, FALSE, &flip) != KVFS_OK) {
          kvfs_PutBackBuf(Dev, buf);
          return KVFS_ERR_FLUSH;
        }
      }
    }
    KVFS_STATUS status = kvfs_FlushPageBufToFlash(Dev, buf, Fresh->ulBlockNum, p, FALSE, Seq, batch);
    if (status == KVFS_OK && p == 0 && (buf->ulType == KVFS_TYPE_DIR || buf->ulType == KVFS_TYPE_FILE)) {
      Fresh->ulNameSum = KvfsGet16(buf->pTag + KVFS_TAG_OFF_NAME_SUM);
      Fresh->iHeaderPage = 0;
    }
    // The spare buffer is put back before the status check, so it is released on both outcomes.
    if (remain) kvfs_PutBackBuf(Dev, buf);
    if (status != KVFS_OK) {
      *WriteFailed = TRUE;
      return KVFS_ERR_FLUSH;
    }
  }
  return KVFS_OK;
}

// Takes another fresh block after a failed program (three blocks at most).
static KVFS_BLOCK_NODE *NextFreshBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Failed, KVFS_BLOCK_NODE *Busy,
                                       BOOLEAN HonourReserve) {
  // The failed block is retired before a replacement is taken: kvfs_GetErased with Busy when
  // HonourReserve is set, kvfs_GetErasedWithoutReservation otherwise.
  kvfs_RetireFailedBlock(Dev, Failed);
  return HonourReserve ? kvfs_GetErased(Dev, Busy) : kvfs_GetErasedWithoutReservation(Dev);
}

// Path B: the node moves to a fresh block with its current pages.
static KVFS_STATUS FlushToNewBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT32 FatherID,
                                   UINT32 ObjectID, UINT32 NewBlock) {
  // A nonzero NewBlock takes the block through kvfs_GetErased with the node as busy; zero, as
  // after a failed append or from kvfs_FlushObjectToNewBlock, takes it without reservation.
  KVFS_BLOCK_NODE *fresh = NewBlock ? kvfs_GetErased(Dev, Node) : kvfs_GetErasedWithoutReservation(Dev);
  if (fresh == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]: there is no erased block ?\n", 1, 2, 3, 4);
    return FailFlush(Dev, KVFS_ERR_NO_ERASED);
  }
  INT32 count = PagesToCopy(Dev, Type, Node->ulSize);
  if (count < 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]: invalid type (0x%x)?\n", Type, 2, 3, 4);
    ReleaseBlock(Dev, fresh);
    return FailFlush(Dev, KVFS_ERR_FLUSH);
  }
  // Dirty pages past the size (written ahead of a size update) move too.
  INT32 high = HighestDirty(Dev, FatherID, ObjectID, PageLimit(Dev, Type));
  // For example, PagesToCopy gives 2 but page 4 is dirty, so pages 0 to 4 move.
  if (high + 1 > count) count = high + 1;
  // The old block's tags are needed only for pages that are not dirty.
  BOOLEAN allDirty = TRUE;
  // The old block's tags are loaded only when some page in range is not dirty; the block info is
  // still taken and passed, and it is consulted only for pages that are not dirty.
  for (INT32 p = 0; p < count && allDirty; p++) allDirty = DirtyOf(Dev, FatherID, ObjectID, (UINT32)p) != NULL;
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Node->ulBlockNum);
  if (info == NULL ||
      (!allDirty && kvfs_LoadBlockInfo(Dev, info, KVFS_ALL_PAGES, &Node->ulBitFlip) != KVFS_OK)) {
    if (info != NULL) kvfs_PutBackBlockInfo(Dev, info);
    PutErasedBlock(Dev, fresh);
    return FailFlush(Dev, KVFS_ERR_FLUSH);
  }
  // The old checksum is kept in case page 0 gets no header; WriteObjectPages overwrites it when
  // page 0 is a directory or file header.
  fresh->ulNameSum = Node->ulNameSum;
  // One sequence number serves all attempts.
  UINT32 seq = kvfs_NextSeq(Dev);
  KVFS_STATUS status = KVFS_ERR_FLUSH;
  // At most three blocks are tried; a failure that is not a program failure stops the retries.
  for (UINT32 attempt = 0; attempt < 3 && fresh != NULL; attempt++) {
    BOOLEAN writeFailed = FALSE;
    status = WriteObjectPages(Dev, fresh, info, Node->ulBlockNum, Type, FatherID, ObjectID, (UINT32)count, seq,
                              &writeFailed);
    if (status == KVFS_OK || !writeFailed) break;
    fresh = NextFreshBlock(Dev, fresh, Node, NewBlock != 0);
    if (fresh != NULL) fresh->ulNameSum = Node->ulNameSum;
  }
  kvfs_PutBackBlockInfo(Dev, info);
  if (status != KVFS_OK || fresh == NULL) {
    if (fresh != NULL) ReleaseBlock(Dev, fresh);
    return FailFlush(Dev, KVFS_ERR_FLUSH);
  }
  MakeObjectValid(Dev, FatherID, ObjectID, (UINT32)count);
  UINT32 oldBlock = Node->ulBlockNum;
  // The two nodes swap blocks and erase counts. With the node at block 12 with 30 erases and the
  // fresh block 40 with 5, the node gets block 40 and 5, while fresh carries block 12 and 30 into
  // ReleaseBlock. kvfs_MoveUsedBucket gets the node's old count.
  UINT32 old = Node->ulEraseCount;
  Node->ulEraseCount = fresh->ulEraseCount;
  fresh->ulEraseCount = old;
  kvfs_MoveUsedBucket(Dev, Node, old);
  Node->ulBlockNum = fresh->ulBlockNum;
  Node->ulNameSum = fresh->ulNameSum;
  // The new block was written from index 0 in ID order, so the header is at index 0 and IDs equal
  // indexes.
  Node->iHeaderPage = (Type == KVFS_TYPE_DIR || Type == KVFS_TYPE_FILE) ? 0 : -1;
  Node->ucCompact = 1;
  Node->usVoidFrom = 0;
  fresh->ulBlockNum = oldBlock;
  fresh->iHeaderPage = -1;
  // Cached tags of both blocks are expired: the new one was just written and the old one is
  // released.
  kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
  ReleaseBlock(Dev, fresh);
  kvfs_ExpireBlockInfoOfBlock(Dev, oldBlock);
  return KVFS_OK;
}

// Path C: the first block of a new object.
static KVFS_STATUS FlushNewObject(KVFS_DEVICE *Dev, UINT32 Type, UINT32 FatherID, UINT32 ObjectID) {
  KVFS_BLOCK_NODE *fresh = kvfs_GetErased(Dev, NULL);
  if (fresh == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]:there is no erased block?\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_SPACE;
    return FailFlush(Dev, KVFS_ERR_NO_ERASED);
  }
  UINT32 limit = PageLimit(Dev, Type);
  // high is -1 when every dirty page lies past the limit, which makes Count 0.
  INT32 high = HighestDirty(Dev, FatherID, ObjectID, limit);
  UINT32 seq = kvfs_NextSeq(Dev);
  KVFS_STATUS status = KVFS_ERR_FLUSH;
  for (UINT32 attempt = 0; attempt < 3 && fresh != NULL; attempt++) {
    BOOLEAN writeFailed = FALSE;
    status = WriteObjectPages(Dev, fresh, NULL, 0, Type, FatherID, ObjectID, (UINT32)(high + 1), seq, &writeFailed);
    if (status == KVFS_OK || !writeFailed) break;
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FlushAllPageBuf]: Flush err again, blk %d, page %d\n", fresh->ulBlockNum, 0, 3,
             4);
    fresh = NextFreshBlock(Dev, fresh, NULL, TRUE);
  }
  if (status != KVFS_OK || fresh == NULL) {
    if (fresh != NULL) ReleaseBlock(Dev, fresh);
    return FailFlush(Dev, KVFS_ERR_FLUSH);
  }
  // The node's size is the furthest byte the dirty pages reach. With a page data size of 2048,
  // file page 3 of length 100 ends at (3 - 1) * 2048 + 100 = 4196, while data page 3 of length 100
  // ends at 3 * 2048 + 100 = 6244; a file header and a directory add nothing.
  fresh->ulFatherID = FatherID;
  fresh->ulObjectID = ObjectID;
  fresh->ulSize = 0;
  fresh->ucCompact = 1;
  UINT32 pds = KvfsPds(Dev);
  for (KVFS_PAGE_BUF *b = Dev->pDirtyHead; b != NULL; b = b->pNext) {
    if (b->ulFatherID != FatherID || b->ulObjectID != ObjectID || b->ulPageID >= limit) continue;
    UINT32 end = 0;
    if (Type == KVFS_TYPE_FILE && b->ulPageID > 0) end = (b->ulPageID - 1) * pds + b->usLength;
    if (Type == KVFS_TYPE_DATA || Type == KVFS_TYPE_BAD_TABLE) end = b->ulPageID * pds + b->usLength;
    if (end > fresh->ulSize) fresh->ulSize = end;
  }
  MakeObjectValid(Dev, FatherID, ObjectID, limit);
  // The new node is registered before its block's cached tags are expired.
  kvfs_InsertToComEntry(Dev, fresh, Type);
  kvfs_ExpireBlockInfoOfBlock(Dev, fresh->ulBlockNum);
  return KVFS_OK;
}

KVFS_STATUS kvfs_FlushObjectToNewBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type) {
  if (Dev == NULL || Node == NULL) return KVFS_ERR_PARAM;
  // Always path B without reservation. Pages dropped as unwritable turn a successful move into
  // KVFS_ERR_FLUSH.
  KVFS_STATUS status = FlushToNewBlock(Dev, Node, Type, Node->ulFatherID, Node->ulObjectID, 0);
  if (status == KVFS_OK && DropUnwritable(Dev, Node->ulFatherID, Node->ulObjectID)) status = KVFS_ERR_FLUSH;
  return status;
}

KVFS_STATUS kvfs_FlushAllPageBuf(KVFS_DEVICE *Dev, UINT32 NewBlock) {
  if (Dev == NULL) return KVFS_ERR_PARAM;
  KVFS_STATUS result = KVFS_OK;
  // Each round serves the object that owns the dirty head, and a successful path takes that
  // object's pages out of the list, so the loop moves on. A nonzero NewBlock skips the append
  // path.
  while (Dev->pDirtyHead != NULL) {
    KVFS_PAGE_BUF *first = Dev->pDirtyHead;
    UINT32 type = first->ulType;
    UINT32 father = first->ulFatherID;
    UINT32 object = first->ulObjectID;
    KVFS_BLOCK_NODE *node = kvfs_FindNode(Dev, type, father, object);
    // Close times are stamped onto the dirty pages before any path writes them.
    StampFilePages(Dev, type, father, object);
    KVFS_STATUS status;
    if (node == NULL) {
      status = FlushNewObject(Dev, type, father, object);
    } else {
      status = NewBlock ? 1 : FlushAppend(Dev, node, type, father, object);
      if (status == 1) status = FlushToNewBlock(Dev, node, type, father, object, NewBlock);
    }
    if (status != KVFS_OK) {
      // These codes can come back with dirty pages still listed, so the dirty list is emptied
      // here; the paths that return other errors have already emptied it.
      if (status == KVFS_ERR_NO_BI_OR_BUF || status == KVFS_ERR_BI_LOAD || status == KVFS_ERR_FLUSH) {
        FailFlush(Dev, status);
      }
      return status;
    }
    // Dropped pages make the result KVFS_ERR_FLUSH, but the other objects are still flushed.
    if (DropUnwritable(Dev, father, object)) result = KVFS_ERR_FLUSH;
  }
  return result;
}

KVFS_STATUS kvfs_pageCtrl(KVFS_DEVICE *Dev, UINT32 Operation, UINT32 Argument) {
  // Operation 0 flushes, with Argument used as NewBlock; operation 1 empties the clean list, the
  // dirty list or both for Argument 0, 1 or 2; anything else is KVFS_ERR_PARAM.
  if (Operation == 0) return kvfs_FlushAllPageBuf(Dev, Argument);
  if (Operation == 1) {
    switch (Argument) {
      case 0: kvfs_BufSetValidEmpty(Dev); return KVFS_OK;
      case 1: kvfs_BufSetDirtyEmpty(Dev); return KVFS_OK;
      case 2: kvfs_BufSetAllEmpty(Dev); return KVFS_OK;
      default: break;
    }
  }
  return KVFS_ERR_PARAM;
}

// ======================= Page I/O =======================

static VOID AfterBitFlips(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  // When a read recorded bit flips in the node's block, pending pages are flushed before the block
  // is recovered.
  if (Node != NULL && Node->ulBitFlip) {
    kvfs_FlushAllPageBuf(Dev, 0);
    kvfs_RecoverBitFlipsNode(Dev, Node);
  }
}

static BOOLEAN IsDirHeaderAccess(UINT32 Type, UINT32 PageID, UINT32 Length, UINT32 Offset) {
  // True only for a directory header read or written whole from offset 0.
  return Type == KVFS_TYPE_DIR && PageID == 0 && Length >= KVFS_OBJECT_HEADER_BYTES && Offset == 0;
}

// The one way out of kvfs_pageWrite for a buffer it took and filled
// nothing into: back to the clean list, empty. Always 0 (bytes written).
static UINT32 DropBuffer(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf) {
  // The reference is dropped first because kvfs_ClearBuf refuses a referenced buffer.
  kvfs_PutBackBuf(Dev, Buf);
  kvfs_ClearBuf(Dev, Buf);
  return 0;
}

// The data page index of the newest copy of PageID in the node's block
// (negative when the block holds none). FALSE when the block's tags cannot
// be had, logged with the caller's own two messages.
static BOOLEAN LocateNewestCopy(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 PageID, CONST CHAR8 *NoInfoMessage,
                                CONST CHAR8 *LoadFailedMessage, INT32 *Index) {
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Node->ulBlockNum);
  if (info == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, NoInfoMessage, 1, 2, 3, 4);
    return FALSE;
  }
  // All tags of the block are loaded, and bit flips seen while loading are recorded on the node.
  if (kvfs_LoadBlockInfo(Dev, info, KVFS_ALL_PAGES, &Node->ulBitFlip) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, LoadFailedMessage, 1, 2, 3, 4);
    kvfs_PutBackBlockInfo(Dev, info);
    return FALSE;
  }
  *Index = FindPageInBlock(Dev, info, PageID);
  kvfs_PutBackBlockInfo(Dev, info);
  return TRUE;
}

// A partial page write starts from the page's current content on flash
// (a directory header that cannot be read is rebuilt from its name).
// FALSE when the content cannot be had.
static BOOLEAN StartFromCurrentPage(KVFS_DEVICE *Dev, KVFS_PAGE_BUF *Buf, KVFS_BLOCK_NODE *Node, UINT32 Type,
                                    UINT32 PageID) {
  INT32 index;
  if (!LocateNewestCopy(Dev, Node, PageID, "[kvfs_pageWrite]:can't get free block info?\n",
                        "[kvfs_pageWrite]:load block info error?\n", &index)) {
    return FALSE;
  }
  // A page never written (index below 0) counts as success: the buffer stays as kvfs_GetFreeBuf
  // reset it, empty with length 0. A page read from flash joins the clean list as valid until the
  // write makes it dirty.
  if (index < 0 || kvfs_FillPageBufFromFlash(Dev, Buf, Node->ulBlockNum, (UINT32)index, TRUE, &Node->ulBitFlip) ==
                       KVFS_OK) {
    return TRUE;
  }
  KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:can't read the word from flash?\n", 1, 2, 3, 4);
  // Only a directory header can be rebuilt when the read fails.
  return Type == KVFS_TYPE_DIR && PageID == 0 && kvfs_RecoverDir(Dev, Node, Buf) == KVFS_OK;
}

UINT32 kvfs_pageWrite(KVFS_DEVICE *Dev, VOID *Object, CONST UINT8 *Data, UINT32 Length, UINT32 Offset,
                      UINT32 PageID, UINT32 Type, UINT32 FatherID, UINT32 ObjectID, UINT32 FlushNow,
                      UINT32 NewBlock) {
  // Nothing is written once g_ulKvfsSafeClose is set.
  if (g_ulKvfsSafeClose) {
    gKvfsErrNo = KVFS_ENO_CLOSED;
    return 0;
  }
  if (Dev == NULL || Data == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return 0;
  }
  if (Dev->ucReadOnly) {
    gKvfsErrNo = KVFS_ENO_ACCESS;
    return 0;
  }
  KVFS_BLOCK_NODE *node = kvfs_FindNode(Dev, Type, FatherID, ObjectID);
  // With the reserve on, a new object is refused once erased blocks fall below
  // KVFS_RESERVED_ERASED.
  if (node == NULL && Dev->ulReserve && Dev->ulErasedCount < KVFS_RESERVED_ERASED) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:there is no free block!\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_SPACE;
    return 0;
  }
  // The second test catches unsigned wrap: Offset 0xFFFFFFF0 with Length 0x20 sums to 0x10.
  if (Offset + Length > Dev->ulPageDataLen || Offset + Length < Offset) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:the length of data %d is longer than the page length %d?\n",
             Offset + Length, Dev->ulPageDataLen, 3, 4);
    return 0;
  }
  // A page ID that no block of this type can hold is refused here, before it becomes dirty.
  if (PageID >= PageLimit(Dev, Type)) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:page ID %d out of the block?\n", PageID, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return 0;
  }
  KVFS_PAGE_BUF *first = Dev->pDirtyHead;
  // Another object's pending pages are flushed first, which keeps the dirty list to a single
  // object; the flush result is not checked.
  if (first != NULL && (first->ulFatherID != FatherID || first->ulObjectID != ObjectID)) kvfs_FlushAllPageBuf(Dev, 0);

  KVFS_PAGE_BUF *buf = kvfs_IsInBuf(Dev, FatherID, ObjectID, PageID);
  if (buf != NULL) {
    node = kvfs_FindNode(Dev, Type, FatherID, ObjectID);
    // A cached page with no node belongs to an object that is only dirty so far; the flush gives
    // it its first block.
    if (node == NULL) {
      kvfs_FlushAllPageBuf(Dev, NewBlock);
      node = kvfs_FindNode(Dev, Type, FatherID, ObjectID);
    }
    if (node == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:can't write the word to a null node\n", 1, 2, 3, 4);
      gKvfsErrNo = KVFS_ENO_NODE_NOT_FOUND;
      kvfs_PutBackBuf(Dev, buf);
      return 0;
    }
    kvfs_MemCpy(buf->pData + Offset, Data, Length);
    UINT16 oldLength = buf->usLength;
    // The length only grows, and usLowModified only falls, to the lowest offset written.
    if (Offset + Length > buf->usLength) buf->usLength = (UINT16)(Offset + Length);
    if (Offset < buf->usLowModified) buf->usLowModified = (UINT16)Offset;
    buf->ulType = Type;
    // Data and bad-table sizes grow by the page's growth: a page of 1000 bytes written at offset
    // 900 for 300 bytes becomes 1200 long and adds 200.
    if (Type == KVFS_TYPE_DATA || Type == KVFS_TYPE_BAD_TABLE) node->ulSize += buf->usLength - oldLength;
    kvfs_InsertToDirtyList(Dev, buf);
    // The page stays dirty after the caller's reference is dropped.
    kvfs_PutBackBuf(Dev, buf);
  } else {
    // With no erased block at all no new buffer is taken, even for an object that has a node.
    if (Dev->ulErasedCount == 0) {
      KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_pageWrite]:no free block !\n", 1, 2, 3, 4);
      gKvfsErrNo = KVFS_ENO_NO_SPACE;
      return 0;
    }
    buf = kvfs_GetFreeBuf(Dev);
    if (buf == NULL) {
      // Flushing turns dirty buffers into clean valid ones, which kvfs_GetFreeBuf can then reuse.
      kvfs_FlushAllPageBuf(Dev, 0);
      buf = kvfs_GetFreeBuf(Dev);
    }
    if (buf == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:no free page buf!\n", 1, 2, 3, 4);
      gKvfsErrNo = KVFS_ENO_NO_PAGE_BUF;
      return 0;
    }
    node = kvfs_FindNode(Dev, Type, FatherID, ObjectID);
    if (node == NULL) {
      kvfs_FlushAllPageBuf(Dev, 0);
      node = kvfs_FindNode(Dev, Type, FatherID, ObjectID);
      // An object that is not on flash can only begin at offset 0.
      if (node == NULL && Offset > 0) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:Don't find the node!\n", 1, 2, 3, 4);
        gKvfsErrNo = KVFS_ENO_NOT_ON_FLASH;
        return DropBuffer(Dev, buf);
      }
    }
    // A partial write to an object already on flash starts from the page's flash content; a
    // full-page write skips the read.
    if (node != NULL && (Offset > 0 || Length < Dev->ulPageDataLen) &&
        !StartFromCurrentPage(Dev, buf, node, Type, PageID)) {
      return DropBuffer(Dev, buf);
    }
    UINT16 oldLength = buf->usLength;
    kvfs_MemCpy(buf->pData + Offset, Data, Length);
    buf->ulType = Type;
    buf->ulFatherID = FatherID;
    buf->ulObjectID = ObjectID;
    buf->ulPageID = PageID;
    if (Offset + Length > buf->usLength) buf->usLength = (UINT16)(Offset + Length);
    // A page new to flash (length 0) starts its modified range at Offset: writing 50 bytes at
    // offset 100 gives length 150 and usLowModified 100. A page read from flash has usLowModified
    // 0, which stays 0.
    buf->usLowModified = oldLength == 0 ? (UINT16)Offset : (Offset < buf->usLowModified ? (UINT16)Offset
                                                                                         : buf->usLowModified);
    kvfs_InsertToDirtyList(Dev, buf);
    // A new object is flushed at once, so that it gets the node that its size is kept on.
    if (node == NULL) {
      KVFS_STATUS status = kvfs_FlushAllPageBuf(Dev, 1);
      if (status == KVFS_ERR_NO_ERASED) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:no erase block!ulRet:0x%x\n", status, 2, 3, 4);
        gKvfsErrNo = KVFS_ENO_NO_SPACE;
        // FailFlush emptied the buffer but left it held, so the reference is dropped here.
        kvfs_PutBackBuf(Dev, buf);
        return 0;
      }
      node = kvfs_FindNode(Dev, Type, FatherID, ObjectID);
      if (node == NULL) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:flush the page to flash but can't find the node?\n", 1, 2, 3, 4);
        gKvfsErrNo = KVFS_ENO_NOT_ON_FLASH;
        kvfs_PutBackBuf(Dev, buf);
        return 0;
      }
    }
    if (Type == KVFS_TYPE_DATA || Type == KVFS_TYPE_BAD_TABLE) {
      // The size reaches at least the end of this page: page 2 of length 100 with 2048-byte pages
      // gives 4196.
      UINT32 end = buf->usLength + PageID * Dev->ulPageDataLen;
      if (end > node->ulSize) node->ulSize = end;
    }
    kvfs_PutBackBuf(Dev, buf);
  }
  AfterBitFlips(Dev, node);
  // A failed flush returns 0 although the data is already in the cache.
  if (FlushNow && kvfs_FlushAllPageBuf(Dev, NewBlock) != KVFS_OK) return 0;
  if (IsDirHeaderAccess(Type, PageID, Length, Offset) && gKvfsUpdateDirNameHook != NULL) {
    // The hook's failure is only logged; the write still reports Length.
    if (gKvfsUpdateDirNameHook(Dev, node, Data, 0) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageWrite]:UpdateDirNameBUffer error\n", 1, 2, 3, 4);
    }
  }
  return Length;
}

static UINT32 CopyOut(UINT8 *Out, UINT32 Length, UINT32 Offset, CONST KVFS_PAGE_BUF *Buf) {
  // Copies from Offset up to the page length, at most Length bytes: length 100, Offset 60 and
  // Length 80 give 40, and an Offset of 100 or more gives 0.
  if (Offset >= Buf->usLength) return 0;
  UINT32 count = Buf->usLength - Offset;
  if (count > Length) count = Length;
  kvfs_MemCpy(Out, Buf->pData + Offset, count);
  return count;
}

// The data page index of the newest copy of PageID in the node's block.
static INT32 SearchPage(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT32 PageID) {
  INT32 index;
  if (!LocateNewestCopy(Dev, Node, PageID, "[kvfs_pageRead]:can't get free block info?\n",
                        "[kvfs_pageRead]:load block info error?\n", &index)) {
    return KVFS_NO_PAGE;
  }
  if (index < 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageRead]:can't find page ID %d in block %d?!\n", PageID, Node->ulBlockNum, 3, 4);
    gKvfsErrNo = KVFS_ENO_NOT_ON_FLASH;
    return KVFS_NO_PAGE;
  }
  // The header's found index is cached on the node for later direct reads.
  if (PageID == 0 && (Type == KVFS_TYPE_DIR || Type == KVFS_TYPE_FILE)) Node->iHeaderPage = index;
  return index;
}

UINT32 kvfs_pageRead(KVFS_DEVICE *Dev, UINT8 *Out, UINT32 Length, UINT32 Offset, UINT32 Type, UINT32 PageID,
                     KVFS_BLOCK_NODE *Node) {
  if (g_ulKvfsSafeClose) {
    gKvfsErrNo = KVFS_ENO_CLOSED;
    return 0;
  }
  if (Dev == NULL || Out == NULL || Node == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return 0;
  }
  UINT32 copied = 0;
  // Lookup is by the node's IDs and PageID; Type plays no part here.
  KVFS_PAGE_BUF *buf = kvfs_IsInBuf(Dev, Node->ulFatherID, Node->ulObjectID, PageID);
  if (buf != NULL) {
    copied = CopyOut(Out, Length, Offset, buf);
    kvfs_PutBackBuf(Dev, buf);
  } else {
    buf = kvfs_GetFreeBuf(Dev);
    if (buf == NULL) {
      kvfs_FlushAllPageBuf(Dev, 0);
      buf = kvfs_GetFreeBuf(Dev);
    }
    if (buf == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageRead]:no free page buf!\n", 1, 2, 3, 4);
      gKvfsErrNo = KVFS_ENO_NO_PAGE_BUF;
      return 0;
    }
    BOOLEAN header = PageID == 0 && (Type == KVFS_TYPE_DIR || Type == KVFS_TYPE_FILE);
    BOOLEAN direct = FALSE;
    INT32 index;
    // A cached header index is used only while it lies inside the block's data pages.
    if (header && Node->iHeaderPage >= 0 && (UINT32)Node->iHeaderPage < KvfsDataPages(Dev)) {
      index = Node->iHeaderPage;
      direct = TRUE;
    } else if (!header && Node->ucCompact) {
      // Written in page ID order with no copy superseded: the page ID is
      // its index (a full data block in particular), no tags needed.
      index = (INT32)PageID;
      direct = TRUE;
    } else {
      index = SearchPage(Dev, Node, Type, PageID);
    }
    BOOLEAN ok = index >= 0;
    // At most two reads: the direct guess, then one index found by searching the tags.
    for (UINT32 attempt = 0; ok && attempt < 2; attempt++) {
      if (kvfs_FillPageBufFromFlash(Dev, buf, Node->ulBlockNum, (UINT32)index, TRUE, &Node->ulBitFlip) != KVFS_OK) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_pageRead]:can't read data from flash?!\n", 1, 2, 3, 4);
        // After a read error only a directory header can be rebuilt, and a rebuilt buffer becomes
        // a valid cached page; the loop ends in both cases.
        ok = Type == KVFS_TYPE_DIR && PageID == 0 && kvfs_RecoverDir(Dev, Node, buf) == KVFS_OK;
        if (ok) kvfs_InsertToPageBufList(Dev, buf, FALSE);
        break;
      }
      // The tag's keys decide whether the page read is the one asked for.
      if (KeyMatches(buf, Node->ulFatherID, Node->ulObjectID, PageID)) break;
      // A direct guess that missed (the page was rewritten elsewhere in the
      // block, or the header moved): search the tags once.
      ok = direct && attempt == 0;
      if (ok) {
        index = SearchPage(Dev, Node, Type, PageID);
        ok = index >= 0;
      }
    }
    if (!ok) {
      // The reference is dropped before the clear, which refuses referenced buffers.
      kvfs_PutBackBuf(Dev, buf);
      kvfs_ClearBuf(Dev, buf);
      return 0;
    }
    copied = CopyOut(Out, Length, Offset, buf);
    kvfs_PutBackBuf(Dev, buf);
    AfterBitFlips(Dev, Node);
  }
  // A whole directory header read for a node that has no name record yet is passed to the hook
  // with mode 1.
  if (IsDirHeaderAccess(Type, PageID, Length, Offset) && Node->pNameRec == NULL && gKvfsUpdateDirNameHook != NULL &&
      copied >= KVFS_OBJECT_HEADER_BYTES) {
    gKvfsUpdateDirNameHook(Dev, Node, Out, 1);
  }
  return copied;
}
