// kvfs block management: block info cache, erased pool with reserve and
// static wear levelling, erase records, hash tables and buckets, block
// copies and recovery.
#include "KvfsCore.h"

#include "KvfsHwEcc.h"

// Called by kvfs_RecoverDir to stamp the creation and change times of a rebuilt directory header;
// while it is NULL both times are written as 0.
KVFS_NOW_FN gKvfsNowHook = NULL;

// ======================= Block info cache =======================

static VOID BlockInfoUnlink(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info) {
  // Head and tail are moved when the entry sits at an end, and the entry's own links are cleared
  // so a later append starts from a clean state.
  if (Info->pPrev != NULL) Info->pPrev->pNext = Info->pNext; else Dev->pBlockInfoHead = Info->pNext;
  if (Info->pNext != NULL) Info->pNext->pPrev = Info->pPrev; else Dev->pBlockInfoTail = Info->pPrev;
  Info->pNext = Info->pPrev = NULL;
}

// Reused entries go to the tail, so the scan in kvfs_GetBlockInfo meets the entries assigned
// longest ago first. Cache hits do not move an entry.
static VOID BlockInfoAppend(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info) {
  Info->pPrev = Dev->pBlockInfoTail;
  Info->pNext = NULL;
  if (Dev->pBlockInfoTail != NULL) Dev->pBlockInfoTail->pNext = Info; else Dev->pBlockInfoHead = Info;
  Dev->pBlockInfoTail = Info;
}

// Matches on block number alone, whatever the reference count. An entry whose count fell to 0
// still keeps its tags and can be hit again until kvfs_GetBlockInfo hands it to another block.
KVFS_BLOCK_INFO *kvfs_IsInBlockInfoList(KVFS_DEVICE *Dev, UINT32 Block) {
  for (KVFS_BLOCK_INFO *i = Dev->pBlockInfoHead; i != NULL; i = i->pNext) {
    if (i->ulBlockNum == Block) return i;
  }
  return NULL;
}

// Flags every data page and sets the counter to the page count, so every tag of the entry is read
// from flash again on the next load.
static VOID ExpireAllPages(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info) {
  for (UINT32 p = 0; p < KvfsDataPages(Dev); p++) Info->pPages[p].ucFlag |= KVFS_BI_EXPIRED;
  Info->iExpiredCount = (INT32)KvfsDataPages(Dev);
}

// A hit adds one reference. A miss rebinds the first unreferenced entry from the head to this
// block, with all tags expired. Each successful call must be paired with kvfs_PutBackBlockInfo.
// When every entry is referenced, NULL is returned and gKvfsErrNo is set.
KVFS_BLOCK_INFO *kvfs_GetBlockInfo(KVFS_DEVICE *Dev, UINT32 Block) {
  if (!kvfs_BlockInRange(Dev, Block)) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_GetBlockInfo]:BlockNum 0x%x out of range!\r\n", Block, 2, 3, 4);
    return NULL;
  }
  KVFS_BLOCK_INFO *info = kvfs_IsInBlockInfoList(Dev, Block);
  if (info != NULL) {
    info->refCount++;
    return info;
  }
  for (info = Dev->pBlockInfoHead; info != NULL; info = info->pNext) {
    if (info->refCount == 0) break;
  }
  if (info == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_GetBlockInfo]:pBlockInfo is null!\r\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_BLOCK_INFO;
    return NULL;
  }
  // The count was 0, so setting it to 1 gives this caller the only reference.
  info->refCount = 1;
  info->ulBlockNum = Block;
  // The tags cached for the entry's previous block must never be read as tags of this block.
  ExpireAllPages(Dev, info);
  BlockInfoUnlink(Dev, info);
  BlockInfoAppend(Dev, info);
  return info;
}

// 1 + the first void data page index of the block, or above every index.
static UINT32 VoidFrom(KVFS_DEVICE *Dev, UINT32 Block) {
  // usVoidFrom holds 1 + the first void data page index, and 0 means the block has none. For
  // example, usVoidFrom 5 makes data pages 4 and up void. 0xFFFFFFFF is above every Index + 1, so
  // the test in LoadOneTag never fires.
  KVFS_BLOCK_NODE *node = kvfs_NodeOfBlock(Dev, Block);
  return node != NULL && node->usVoidFrom != 0 ? node->usVoidFrom : 0xFFFFFFFFu;
}

// Reads one tag, once more on failure; a second failure records the block
// as unreadable.
static KVFS_STATUS LoadOneTag(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info, UINT32 Index, UINT32 *BitFlip) {
  // Data page Index sits at flash page Index + 1, because flash page 0 holds the erase record that
  // kvfs_WriteBlockEraseTime writes.
  KVFS_BLOCK_INFO_PAGE *page = &Info->pPages[Index];
  for (UINT32 attempt = 0; attempt < 2; attempt++) {
    if (Dev->pOps->pfuncLoadPageSpare(Dev, Info->ulBlockNum, Index + 1, page->aucTag, BitFlip) == KVFS_OK) {
      // Clearing the flag and lowering the counter together keeps iExpiredCount equal to the
      // number of flagged pages.
      page->ucFlag &= (UINT8)~KVFS_BI_EXPIRED;
      Info->iExpiredCount--;
      // With usVoidFrom 5, Index 4 gives 5 >= 5, so a written tag there gets KVFS_VOID_PAGE_ID in
      // the cache and FindPageInBlock never returns it. Erased tags are left as they are, so the
      // scan for the written prefix still stops at them.
      if (Index + 1 >= VoidFrom(Dev, Info->ulBlockNum) && !KvfsTagIsErased(page->aucTag)) {
        KvfsPut32(page->aucTag + KVFS_TAG_OFF_PAGE_ID, KVFS_VOID_PAGE_ID);
      }
      return KVFS_OK;
    }
  }
  // After two failed reads the block goes to kvfs_FindBadBlock as a read failure, and the page
  // stays expired.
  kvfs_FindBadBlock(Dev, Info->ulBlockNum, KVFS_BAD_READ);
  return KVFS_ERR_BI_TAG_UNREADABLE;
}

// Only pages still flagged expired are filled with erased tags without a read. Tags already loaded
// are kept.
static VOID MarkRestErased(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info, UINT32 From) {
  for (UINT32 j = From; j < KvfsDataPages(Dev); j++) {
    KVFS_BLOCK_INFO_PAGE *page = &Info->pPages[j];
    if (page->ucFlag & KVFS_BI_EXPIRED) {
      kvfs_MemSet(page->aucTag, KVFS_TAG_SIZE, 0xFF);
      page->ucFlag &= (UINT8)~KVFS_BI_EXPIRED;
      Info->iExpiredCount--;
    }
  }
}

// Page is a 0-based data page index, or KVFS_ALL_PAGES. The single-page form reads only an expired
// tag. The all-pages form loads in order up to the first erased tag and stops at the first
// unreadable one. BitFlip goes to the driver unchanged.
KVFS_STATUS kvfs_LoadBlockInfo(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info, INT32 Page, UINT32 *BitFlip) {
  if (Dev == NULL || Info == NULL) return KVFS_ERR_PARAM;
  UINT32 pages = KvfsDataPages(Dev);
  if (Page != KVFS_ALL_PAGES) {
    if (Page < 0 || (UINT32)Page >= pages) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_LoadBlockInfo]:pageID %d out of range!\r\n", Page, 2, 3, 4);
      return KVFS_ERR_BI_PAGE_RANGE;
    }
    // A cached tag is returned as it is, with no flash read.
    if (!(Info->pPages[Page].ucFlag & KVFS_BI_EXPIRED)) return KVFS_OK;
    return LoadOneTag(Dev, Info, (UINT32)Page, BitFlip);
  }
  for (UINT32 i = 0; i < pages; i++) {
    KVFS_BLOCK_INFO_PAGE *page = &Info->pPages[i];
    if (page->ucFlag & KVFS_BI_EXPIRED) {
      KVFS_STATUS status = LoadOneTag(Dev, Info, i, BitFlip);
      if (status != KVFS_OK) return status;
    }
    // The pages of a block are written in order: the first erased one ends
    // the written part.
    if (KvfsTagIsErased(page->aucTag)) {
      // Everything after the first erased tag is taken as erased without reading flash, which
      // saves one read per page of the free tail.
      MarkRestErased(Dev, Info, i + 1);
      return KVFS_OK;
    }
  }
  // Every data page is written, so there is no erased tag to end the scan early.
  return KVFS_OK;
}

// The counter is raised only for pages not already flagged, so it never exceeds the page count. A
// NULL entry is ignored, so the result of a cache lookup can be passed straight in.
VOID kvfs_ExpireBlockInfo(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info, INT32 Page) {
  if (Info == NULL) return;
  UINT32 pages = KvfsDataPages(Dev);
  for (UINT32 i = 0; i < pages; i++) {
    if (Page != KVFS_ALL_PAGES && (UINT32)Page != i) continue;
    if (!(Info->pPages[i].ucFlag & KVFS_BI_EXPIRED)) {
      Info->pPages[i].ucFlag |= KVFS_BI_EXPIRED;
      Info->iExpiredCount++;
    }
  }
}

// Every cached tag of every entry, referenced or not, is re-read on its next load.
VOID kvfs_ExpireAllBlockInfo(KVFS_DEVICE *Dev) {
  for (KVFS_BLOCK_INFO *i = Dev->pBlockInfoHead; i != NULL; i = i->pNext) kvfs_ExpireBlockInfo(Dev, i, KVFS_ALL_PAGES);
}

// Does nothing when the block has no cache entry, and never changes reference counts.
VOID kvfs_ExpireBlockInfoOfBlock(KVFS_DEVICE *Dev, UINT32 Block) {
  kvfs_ExpireBlockInfo(Dev, kvfs_IsInBlockInfoList(Dev, Block), KVFS_ALL_PAGES);
}

// A put-back on an entry with count 0 is refused with an error instead of wrapping the count
// around.
KVFS_STATUS kvfs_PutBackBlockInfo(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info) {
  if (Info == NULL) return KVFS_ERR_PARAM;
  if (Info->refCount == 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_PutBackBlockInfo]:Put an unused block info cache back ?\n", 1, 2, 3, 4);
    return KVFS_ERR_BI_PUT_UNUSED;
  }
  Info->refCount--;
  return KVFS_OK;
}

// Returns the data page index of the page with this page ID, or KVFS_NO_PAGE. Page IDs at or above
// the data page count are rejected at once.
INT32 FindPageInBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info, UINT32 PageID) {
  UINT32 pages = KvfsDataPages(Dev);
  if (PageID >= pages) return KVFS_NO_PAGE;
  // Down to index 0: an append puts a page at the next free index, which
  // may lie below its page ID when the object has gaps.
  for (INT32 i = (INT32)pages - 1; i >= 0; i--) {
    // Tags are loaded one at a time, and only as far as the scan reaches. A load failure ends the
    // search with KVFS_NO_PAGE.
    if (kvfs_LoadBlockInfo(Dev, Info, i, NULL) != KVFS_OK) return KVFS_NO_PAGE;
    CONST UINT8 *tag = Info->pPages[i].aucTag;
    // The first match from the top is the highest index, which is the newest copy, because pages
    // are written in order. For example, with page IDs 0, 1, 0 at indices 0 to 2, a search for ID
    // 0 returns index 2.
    if (!KvfsTagIsErased(tag) && KvfsGet32(tag + KVFS_TAG_OFF_PAGE_ID) == PageID) return i;
  }
  return KVFS_NO_PAGE;
}

UINT32 FreePageCount(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info) {
  // A block with a void range reports no free pages, so nothing is appended after the void pages.
  if (VoidFrom(Dev, Info->ulBlockNum) != 0xFFFFFFFFu) return 0;  // pages after void ones would revive them
  // The written pages of a block are a prefix (pages go to the next free
  // index; the mount rewrites a block with a gap), so the first erased
  // index is found by halving: a handful of tags instead of a block's worth.
  UINT32 low = 0, high = KvfsDataPages(Dev);  // the first erased index lies in [low, high]
  // Worked case with 64 data pages and 10 written: mid 32 is erased so high becomes 32; mid 16 is
  // erased so high becomes 16; mid 8 is written so low becomes 9; mid 12 is erased so high becomes
  // 12; mid 10 is erased so high becomes 10; mid 9 is written so low becomes 10. The result is 54.
  while (low < high) {
    UINT32 mid = low + (high - low) / 2;
    if (IsPageErased(Dev, Info, mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return KvfsDataPages(Dev) - low;
}

// A tag that cannot be loaded counts as not erased, so the halving search moves past an unreadable
// page as if it were written.
BOOLEAN IsPageErased(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info, UINT32 Index) {
  if (kvfs_LoadBlockInfo(Dev, Info, (INT32)Index, NULL) != KVFS_OK) return FALSE;
  return KvfsTagIsErased(Info->pPages[Index].aucTag);
}

// Counts the entries that are held right now; an entry counts once however many references it has.
UINT32 kvfs_BlockInfoInUse(KVFS_DEVICE *Dev) {
  UINT32 count = 0;
  for (KVFS_BLOCK_INFO *i = Dev->pBlockInfoHead; i != NULL; i = i->pNext) count += i->refCount > 0 ? 1 : 0;
  return count;
}

// A copy keeps the commit point of the source. With LastCommitted 3, index 3 closes the batch and
// every other index continues it. Pages after the last committed one stay unfinished in the copy
// too.
UINT8 kvfs_CopyBatchByte(INT32 Index, INT32 LastCommitted) {
  return Index == LastCommitted ? KVFS_BATCH_END : KVFS_BATCH_CONTINUES;
}

// Reads only cached tags, so they must already be loaded up to Limit. Returns -1 when no written
// tag below Limit closes a batch, and also when Limit is 0.
INT32 kvfs_LastCommittedIndex(KVFS_BLOCK_INFO *Info, INT32 Limit) {
  for (INT32 i = Limit - 1; i >= 0; i--) {
    CONST UINT8 *tag = Info->pPages[i].aucTag;
    if (!KvfsTagIsErased(tag) && tag[KVFS_TAG_OFF_BATCH] == KVFS_BATCH_END) return i;
  }
  return -1;
}

// ======================= Lists =======================

static BOOLEAN IsErasedBucketOf(KVFS_DEVICE *Dev, KVFS_NODE_LIST *List, KVFS_BLOCK_NODE *Node) {
  // A list is treated as erased only when it is the bucket of the node's current erase count. The
  // count of a node must not change while it sits in an erased bucket, or ulErasedCount is not
  // adjusted when it leaves.
  return List == &Dev->astErased[kvfs_EraseBucket(Node->ulEraseCount)];
}

// Appends through pPrev and pNext at the tail. Bringing the erased count up to
// KVFS_RESERVED_ERASED clears ulReserve, which lets kvfs_GetErased hand out blocks again.
KVFS_STATUS kvfs_InsertToList(KVFS_DEVICE *Dev, KVFS_NODE_LIST *List, KVFS_BLOCK_NODE *Node) {
  if (Dev == NULL || List == NULL || Node == NULL) return KVFS_ERR_PARAM;
  Node->pPrev = List->pTail;
  Node->pNext = NULL;
  if (List->pTail != NULL) List->pTail->pNext = Node; else List->pHead = Node;
  List->pTail = Node;
  if (IsErasedBucketOf(Dev, List, Node)) {
    Dev->ulErasedCount++;
    if (Dev->ulErasedCount >= KVFS_RESERVED_ERASED) Dev->ulReserve = 0;
  }
  return KVFS_OK;
}

KVFS_STATUS kvfs_BreakFromList(KVFS_DEVICE *Dev, KVFS_NODE_LIST *List, KVFS_BLOCK_NODE *Node) {
  if (Dev == NULL || List == NULL || Node == NULL) return KVFS_ERR_PARAM;
  // Membership is checked through the predecessor's link, or the head for a node with no
  // predecessor, instead of by walking the list.
  BOOLEAN linked = Node->pPrev != NULL ? Node->pPrev->pNext == Node : List->pHead == Node;
  if (!linked) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BreakFromList]:break from list  error \n", 1, 2, 3, 4);
    return KVFS_ERR_NOT_FOUND;
  }
  if (Node->pPrev != NULL) Node->pPrev->pNext = Node->pNext; else List->pHead = Node->pNext;
  if (Node->pNext != NULL) Node->pNext->pPrev = Node->pPrev; else List->pTail = Node->pPrev;
  Node->pNext = Node->pPrev = NULL;
  // The erased counter is lowered only while above 0, so it never wraps.
  if (IsErasedBucketOf(Dev, List, Node) && Dev->ulErasedCount > 0) Dev->ulErasedCount--;
  return KVFS_OK;
}

// Hash lists are singly linked through pHashNext, apart from pPrev and pNext. This lets a node sit
// on a hash list and an erase-count bucket at once, as kvfs_InsertToComEntry does. Adding to the
// bad list sets ulBadChanged.
KVFS_STATUS kvfs_InsertToHashList(KVFS_DEVICE *Dev, KVFS_NODE_LIST *List, KVFS_BLOCK_NODE *Node) {
  if (Dev == NULL || List == NULL || Node == NULL) return KVFS_ERR_PARAM;
  Node->pHashNext = NULL;
  if (List->pTail != NULL) List->pTail->pHashNext = Node; else List->pHead = Node;
  List->pTail = Node;
  if (List == &Dev->stBadList) {
    Dev->ulBadCount++;
    Dev->ulBadChanged = 1;
  } else if (List == &Dev->stSecondList) {
    Dev->ulSecondCount++;
  }
  return KVFS_OK;
}

KVFS_STATUS kvfs_BreakFromHashList(KVFS_DEVICE *Dev, KVFS_NODE_LIST *List, KVFS_BLOCK_NODE *Node) {
  if (Dev == NULL || List == NULL || Node == NULL) return KVFS_ERR_PARAM;
  KVFS_BLOCK_NODE *prev = NULL;
  KVFS_BLOCK_NODE *cur = List->pHead;
  // The list is singly linked, so the predecessor must be found by walking from the head.
  while (cur != NULL && cur != Node) {
    prev = cur;
    cur = cur->pHashNext;
  }
  if (cur == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BreakFromList]:break from list  error \n", 1, 2, 3, 4);
    return KVFS_ERR_NOT_FOUND;
  }
  if (prev != NULL) prev->pHashNext = Node->pHashNext; else List->pHead = Node->pHashNext;
  // When the last node is removed the tail moves back to its predecessor, or to NULL when the list
  // empties.
  if (List->pTail == Node) List->pTail = prev;
  Node->pHashNext = NULL;
  if (List == &Dev->stBadList) {
    if (Dev->ulBadCount > 0) Dev->ulBadCount--;
    Dev->ulBadChanged = 1;
  } else if (List == &Dev->stSecondList) {
    if (Dev->ulSecondCount > 0) Dev->ulSecondCount--;
  }
  return KVFS_OK;
}

// The masks need bucket counts that are powers of two; with 16 buckets, ObjectID 0x23 lands in
// bucket 3. Directories and files hash by ObjectID, and data blocks hash by FatherID. Any other
// type has no list and yields NULL.
static KVFS_NODE_LIST *HashListOf(KVFS_DEVICE *Dev, UINT32 Type, UINT32 FatherID, UINT32 ObjectID) {
  switch (Type) {
    case KVFS_TYPE_DIR: return &Dev->astDirHash[ObjectID & (KVFS_DIR_HASH_BUCKETS - 1)];
    case KVFS_TYPE_FILE: return &Dev->astFileHash[ObjectID & (KVFS_FILE_HASH_BUCKETS - 1)];
    case KVFS_TYPE_DATA: return &Dev->astDataHash[FatherID & (KVFS_DATA_HASH_BUCKETS - 1)];
    default: return NULL;
  }
}

KVFS_STATUS kvfs_InsertToComEntry(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type) {
  // Types above KVFS_TYPE_BAD_TABLE are refused. The bad table node is kept in a single pointer,
  // not in a hash list.
  if (Dev == NULL || Node == NULL || Type > KVFS_TYPE_BAD_TABLE) return KVFS_ERR_PARAM;
  kvfs_GlobalLock();
  if (Type == KVFS_TYPE_BAD_TABLE) {
    Dev->pBadTable = Node;
  } else {
    kvfs_InsertToHashList(Dev, HashListOf(Dev, Type, Node->ulFatherID, Node->ulObjectID), Node);
  }
  // Every node also joins the used bucket of its erase count, which is where static wear levelling
  // in kvfs_GetErased looks for cold blocks.
  kvfs_InsertToList(Dev, &Dev->astUsed[kvfs_EraseBucket(Node->ulEraseCount)], Node);
  Node->ucWhere = KVFS_NODE_USED;
  Node->ucType = (UINT8)Type;
  kvfs_GlobalUnLock();
  return KVFS_OK;
}

// Both removals are tried even when the first fails, and the first error is the one returned. The
// node is marked as nowhere either way.
KVFS_STATUS kvfs_BreakFromComEntry(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type) {
  if (Dev == NULL || Node == NULL || Type > KVFS_TYPE_BAD_TABLE) return KVFS_ERR_PARAM;
  kvfs_GlobalLock();
  KVFS_STATUS status = KVFS_OK;
  if (Type == KVFS_TYPE_BAD_TABLE) {
    if (Dev->pBadTable == Node) Dev->pBadTable = NULL; else status = KVFS_ERR_NOT_FOUND;
  } else {
    status = kvfs_BreakFromHashList(Dev, HashListOf(Dev, Type, Node->ulFatherID, Node->ulObjectID), Node);
  }
  KVFS_STATUS bucket = kvfs_BreakFromList(Dev, &Dev->astUsed[kvfs_EraseBucket(Node->ulEraseCount)], Node);
  if (status == KVFS_OK) status = bucket;
  Node->ucWhere = KVFS_NODE_NOWHERE;
  Node->ucType = KVFS_TYPE_NONE;
  kvfs_GlobalUnLock();
  return status;
}

KVFS_BLOCK_NODE *kvfs_FindNode(KVFS_DEVICE *Dev, UINT32 Type, UINT32 FatherID, UINT32 ObjectID) {
  // There is at most one bad table node, so only that pointer is compared.
  if (Type == KVFS_TYPE_BAD_TABLE) {
    KVFS_BLOCK_NODE *n = Dev->pBadTable;
    return n != NULL && n->ulObjectID == ObjectID && n->ulFatherID == FatherID ? n : NULL;
  }
  KVFS_NODE_LIST *list = HashListOf(Dev, Type, FatherID, ObjectID);
  if (list == NULL) return NULL;
  for (KVFS_BLOCK_NODE *n = list->pHead; n != NULL; n = n->pHashNext) {
    if (n->ulFatherID == FatherID && n->ulObjectID == ObjectID) return n;
  }
  return NULL;
}

// Walks every bucket of a table, so the cost grows with the number of nodes in use.
static KVFS_BLOCK_NODE *FindInTable(KVFS_NODE_LIST *Table, UINT32 Buckets, UINT32 Block) {
  for (UINT32 b = 0; b < Buckets; b++) {
    for (KVFS_BLOCK_NODE *n = Table[b].pHead; n != NULL; n = n->pHashNext) {
      if (n->ulBlockNum == Block) return n;
    }
  }
  return NULL;
}

// Searches the directory, file and data tables in turn, then the bad table pointer. Nodes outside
// these, such as erased ones, are never found.
KVFS_BLOCK_NODE *kvfs_FindNodeByBlock(KVFS_DEVICE *Dev, UINT32 Block) {
  KVFS_BLOCK_NODE *n = FindInTable(Dev->astDirHash, KVFS_DIR_HASH_BUCKETS, Block);
  if (n == NULL) n = FindInTable(Dev->astFileHash, KVFS_FILE_HASH_BUCKETS, Block);
  if (n == NULL) n = FindInTable(Dev->astDataHash, KVFS_DATA_HASH_BUCKETS, Block);
  if (n == NULL && Dev->pBadTable != NULL && Dev->pBadTable->ulBlockNum == Block) n = Dev->pBadTable;
  return n;
}

// The caller has already stored the new count. When both counts map to the same bucket nothing
// moves.
VOID kvfs_MoveUsedBucket(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 OldEraseCount) {
  UINT32 oldBucket = kvfs_EraseBucket(OldEraseCount);
  UINT32 newBucket = kvfs_EraseBucket(Node->ulEraseCount);
  if (oldBucket == newBucket) return;
  UINT32 now = Node->ulEraseCount;
  // The node carries its old count while it leaves the old bucket and its new one when it joins
  // the new bucket.
  Node->ulEraseCount = OldEraseCount;
  kvfs_BreakFromList(Dev, &Dev->astUsed[oldBucket], Node);
  Node->ulEraseCount = now;
  kvfs_InsertToList(Dev, &Dev->astUsed[newBucket], Node);
}

KVFS_STATUS kvfs_BlockMgExamination(KVFS_DEVICE *Dev) {
  UINT32 count = 0;
  // The walk stops once it passes the counter, so a list that loops back on itself cannot keep it
  // counting forever.
  for (UINT32 b = 0; b < KVFS_ERASE_BUCKETS && count <= Dev->ulErasedCount; b++) {
    for (KVFS_BLOCK_NODE *n = Dev->astErased[b].pHead; n != NULL && count <= Dev->ulErasedCount; n = n->pNext) count++;
  }
  // A mismatch is only logged and reported. Callers in this file ignore the result.
  if (count != Dev->ulErasedCount) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockMgExamination]:erasedCnt error %d - %d, remount the partition\n", count,
             Dev->ulErasedCount, 3, 4);
    return KVFS_FAIL;
  }
  return KVFS_OK;
}

// Exchanges the erase counts of a used node and the node that takes its old
// block, keeping the used node in the bucket of its new count.
static VOID SwapEraseCounts(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Used, KVFS_BLOCK_NODE *Other) {
  // Erase counts follow the physical blocks, so they are exchanged along with SwapBlocks. The
  // other node is meant to sit outside every list, so only the used node is moved to a new bucket.
  UINT32 old = Used->ulEraseCount;
  Used->ulEraseCount = Other->ulEraseCount;
  Other->ulEraseCount = old;
  if (Used->ucWhere == KVFS_NODE_USED) kvfs_MoveUsedBucket(Dev, Used, old);
}

// Void pages belong to the block's content: they go with the block.
static VOID SwapBlocks(KVFS_BLOCK_NODE *A, KVFS_BLOCK_NODE *B) {
  // The nodes keep their identity, object fields and list places; only the physical block and its
  // void marker change hands. The object stays reachable through its node while its data now sits
  // in the other block.
  UINT32 block = A->ulBlockNum;
  A->ulBlockNum = B->ulBlockNum;
  B->ulBlockNum = block;
  UINT16 voidFrom = A->usVoidFrom;
  A->usVoidFrom = B->usVoidFrom;
  B->usVoidFrom = voidFrom;
}

// ======================= Erased pool =======================

VOID PutErasedBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  // Clears the fields that described the block's old content. Joining the erased bucket raises
  // ulErasedCount through kvfs_InsertToList.
  Node->usVoidFrom = 0;
  Node->ulTagMtime = 0;
  Node->ucWhere = KVFS_NODE_ERASED;
  Node->ucType = KVFS_TYPE_NONE;
  Node->iHeaderPage = -1;
  kvfs_InsertToList(Dev, &Dev->astErased[kvfs_EraseBucket(Node->ulEraseCount)], Node);
}

// Leaves ulBlockNum and ulEraseCount alone; both belong to the physical block.
static VOID ResetNode(KVFS_BLOCK_NODE *Node) {
  Node->ulFatherID = 0;
  Node->ulObjectID = 0;
  Node->ulSize = 0;
  Node->ulNameSum = 0;
  Node->ulBitFlip = 0;
  Node->iHeaderPage = -1;
  Node->ulNameRecFlag = 0;
  Node->pNameRec = NULL;
  Node->usVoidFrom = 0;
  Node->ulTagMtime = 0;
  Node->ucWhere = KVFS_NODE_NOWHERE;
  Node->ucType = KVFS_TYPE_NONE;
}

// Takes the head of the lowest non-empty bucket, which is the least worn erased block. It ignores
// ulReserve, so recovery paths can draw on the reserve that kvfs_GetErased keeps back.
KVFS_BLOCK_NODE *kvfs_GetErasedWithoutReservation(KVFS_DEVICE *Dev) {
  KVFS_BLOCK_NODE *node = NULL;
  for (UINT32 b = 0; b < KVFS_ERASE_BUCKETS && node == NULL; b++) {
    if (Dev->astErased[b].pHead != NULL) {
      node = Dev->astErased[b].pHead;
      kvfs_BreakFromList(Dev, &Dev->astErased[b], node);
    }
  }
  // A node with an out-of-range block is neither returned nor put back in the pool.
  if (node != NULL && !kvfs_BlockInRange(Dev, node->ulBlockNum)) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_GetErasedWithoutReservation]:ERROR: invalid blockNode:%x - %d\n", node,
             node->ulBlockNum, 3, 4);
    Dev->ulReserve = 1;
    return NULL;
  }
  // An empty pool or one below the reserve raises ulReserve. kvfs_GetErased then refuses until
  // inserts bring the count back to KVFS_RESERVED_ERASED.
  if (node == NULL || Dev->ulErasedCount < KVFS_RESERVED_ERASED) {
    kvfs_BlockMgExamination(Dev);
    Dev->ulReserve = 1;
  }
  if (node != NULL) ResetNode(node);
  return node;
}

// Erases a block and writes its erase record; its cached tags are void.
static KVFS_STATUS EraseWithRecord(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  // The cache entry is expired before the erase, so no stale tags of the old content are read
  // later. The erase record also adds one to the node's erase count.
  kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
  KVFS_STATUS status = Dev->pOps->pfuncEraseBlock(Dev, Node->ulBlockNum);
  if (status != KVFS_OK) return status;
  return kvfs_WriteBlockEraseTime(Dev, Node->ulBlockNum, Node);
}

KVFS_BLOCK_NODE *kvfs_GetErased(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Busy) {
  // Returns nothing while the reserve flag is up, so ordinary writers cannot use up the blocks
  // kept for recovery.
  if (Dev->ulReserve) {
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_GetErased]:no available erased blocks\n", 1, 2, 3, 4);
    return NULL;
  }
  // Counted once per call, not once per loop pass. A retry after a retired block is still on a
  // levelling call, so it tries levelling again with the next block.
  Dev->ulAllocCount++;
  for (;;) {
    KVFS_BLOCK_NODE *erased = kvfs_GetErasedWithoutReservation(Dev);
    // Only every KVFS_WEAR_LEVEL_PERIOD-th allocation levels, and none does while
    // g_ulKvfsSafeClose is set.
    if (erased == NULL || (Dev->ulAllocCount % KVFS_WEAR_LEVEL_PERIOD) != 0 || g_ulKvfsSafeClose) return erased;
    // Static wear levelling: move the coldest block in use into this worn
    // erased block. The caller's own node is never moved: the caller holds
    // its block number and tags.
    UINT32 e = erased->ulEraseCount;
    KVFS_BLOCK_NODE *cold = NULL;
    // Searches buckets from the coldest up to the erased block's own bucket. The first non-empty
    // bucket ends the search, even when its only node is Busy, which leaves cold NULL.
    for (UINT32 b = 0; b <= kvfs_EraseBucket(e) && cold == NULL; b++) {
      if (Dev->astUsed[b].pHead == NULL) continue;
      cold = Dev->astUsed[b].pHead;
      if (cold == Busy) cold = cold->pNext;
      break;
    }
    // Moving data pays only when the cold block is less worn than the block it would move into.
    if (cold == NULL || cold->ulEraseCount >= e) return erased;
    KVFS_STATUS status = kvfs_BlockCpy(Dev, erased, cold);
    // With no buffer or cache entry, or with unreadable tags, nothing was written, so the block is
    // handed out without levelling.
    if (status == KVFS_ERR_NO_BI_OR_BUF) return erased;
    if (status == KVFS_ERR_CPY_WRITE) {
      MarkBadBlock(Dev, erased, KVFS_BAD_WRITE);
      continue;
    }
    // After the swap the cold node owns the copy, and the erased node owns the cold node's old
    // block. For example, erased count 40 and cold count 3 become cold 40 and erased 3. After the
    // erase below the caller gets the old cold block with count 4.
    if (status == KVFS_OK) {
      SwapBlocks(erased, cold);
      SwapEraseCounts(Dev, cold, erased);
      kvfs_ExpireBlockInfoOfBlock(Dev, cold->ulBlockNum);
    }
    // Erases the old cold block after a good copy, or the partly written target after a read
    // failure, and writes its erase record. A failure here retires the block and the loop tries
    // another.
    if (EraseWithRecord(Dev, erased) != KVFS_OK) {
      MarkBadBlock(Dev, erased, KVFS_BAD_ERASE);
      continue;
    }
    return erased;
  }
}

KVFS_STATUS kvfs_WriteBlockEraseTime(KVFS_DEVICE *Dev, UINT32 Block, KVFS_BLOCK_NODE *Node) {
  // The whole page starts as 0xFF, so only the magic and count fields are programmed. The record
  // goes to flash page 0, ahead of every data page.
  UINT32 pds = KvfsPds(Dev);
  UINT8 *page = (UINT8 *)kvfs_Malloc(Dev, pds + KVFS_TAG_SIZE);
  if (page == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_WriteBlockEraseTime]:malloc return fail\r\n", 1, 2, 3, 4);
    return KVFS_ERR_NO_MEMORY;
  }
  kvfs_MemSet(page, pds + KVFS_TAG_SIZE, 0xFF);
  // The count is raised before the write, so it grows even when the write then fails.
  Node->ulEraseCount++;
  KvfsPut32(page + KVFS_ERASE_OFF_MAGIC, KVFS_ERASE_MAGIC);
  KvfsPut32(page + KVFS_ERASE_OFF_COUNT, Node->ulEraseCount);
  KVFS_STATUS status = Dev->pOps->pfuncWritePage(Dev, Block, 0, page, page + pds);
  kvfs_Free(Dev, page);
  if (status != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_WriteBlockEraseTime]:write page return error\r\n", 1, 2, 3, 4);
    return KVFS_ERR_PAGE_WRITE;
  }
  return KVFS_OK;
}

// The erase record is written whatever the erase returns, and its own result is not checked. Only
// an erase failure keeps the node out of the pool; it goes to the bad block handling instead.
KVFS_STATUS ReleaseBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  Node->iHeaderPage = -1;
  kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
  KVFS_STATUS erase = Dev->pOps->pfuncEraseBlock(Dev, Node->ulBlockNum);
  kvfs_WriteBlockEraseTime(Dev, Node->ulBlockNum, Node);
  if (erase != KVFS_OK) {
    kvfs_FindBadBlock(Dev, Node->ulBlockNum, KVFS_BAD_ERASE);
    MarkBadBlock(Dev, Node, KVFS_BAD_ERASE);
    return erase;
  }
  PutErasedBlock(Dev, Node);
  return KVFS_OK;
}

// Used for a fresh block whose program failed: its cached tags are dropped and it is marked bad
// for a write failure.
VOID kvfs_RetireFailedBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
  MarkBadBlock(Dev, Node, KVFS_BAD_WRITE);
}

// ======================= Copies =======================

// Written data pages of a block whose tags are loaded.
static UINT32 WrittenPages(KVFS_DEVICE *Dev, KVFS_BLOCK_INFO *Info) {
  // Relies on the written pages forming a prefix. A block with a void range gives the full page
  // count, and callers then clip it by usVoidFrom.
  return KvfsDataPages(Dev) - FreePageCount(Dev, Info);
}

KVFS_STATUS kvfs_BlockCpy(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Dest, KVFS_BLOCK_NODE *Src) {
  // Dest must be erased with its erase record. Pages keep their indices, and the source tags'
  // sequence number is reused, so the copy reads as the same generation of the object.
  KVFS_PAGE_BUF *buf = kvfs_GetRemainBuf(Dev);
  if (buf == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockCpy]:No remain page buffer\n", 1, 2, 3, 4);
    return KVFS_ERR_NO_BI_OR_BUF;
  }
  KVFS_STATUS status = KVFS_OK;
  // Only the header page of a directory is copied, into data page 0 of Dest. It is found through
  // iHeaderPage, or by page ID 0 when that is unknown.
  if (Src->ucType == KVFS_TYPE_DIR) {
    INT32 header = Src->iHeaderPage;
    if (header < 0) {
      KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Src->ulBlockNum);
      if (info != NULL) {
        header = FindPageInBlock(Dev, info, 0);
        kvfs_PutBackBlockInfo(Dev, info);
      }
    }
    UINT32 flip = 0;
    BOOLEAN read = header >= 0 &&
                   kvfs_FillPageBufFromFlash(Dev, buf, Src->ulBlockNum, (UINT32)header, FALSE, &flip) == KVFS_OK;
    // When the header cannot be read, kvfs_RecoverDir fills buf with a header rebuilt from the
    // node's name record, and that is what gets written.
    if (!read) read = kvfs_RecoverDir(Dev, Src, buf) == KVFS_OK;
    if (!read) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockCpy]:read error, blockNum: %d, pageNum: %d\n", Src->ulBlockNum, header, 3,
               4);
      status = KVFS_ERR_CPY_READ;
    } else if (kvfs_FlushPageBufToFlash(Dev, buf, Dest->ulBlockNum, 0, FALSE, KvfsGet32(buf->pTag + KVFS_TAG_OFF_SEQ),
                                        KVFS_BATCH_END) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockCpy]:write error, blockNum: %d, pageNum: 0\n", Dest->ulBlockNum, 2, 3, 4);
      status = KVFS_ERR_CPY_WRITE;
    } else {
      Src->iHeaderPage = 0;
    }
    kvfs_PutBackBuf(Dev, buf);
    return status;
  }
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Src->ulBlockNum);
  if (info == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockCpy]:No free block info\n", 1, 2, 3, 4);
    kvfs_PutBackBuf(Dev, buf);
    return KVFS_ERR_NO_BI_OR_BUF;
  }
  // Tags that cannot be loaded give the same status as a missing buffer or entry. Callers treat
  // that as nothing written and hand out or release Dest.
  if (kvfs_LoadBlockInfo(Dev, info, KVFS_ALL_PAGES, &Src->ulBitFlip) != KVFS_OK) {
    kvfs_PutBackBlockInfo(Dev, info);
    kvfs_PutBackBuf(Dev, buf);
    return KVFS_ERR_NO_BI_OR_BUF;
  }
  UINT32 seq = KvfsGet32(info->pPages[0].aucTag + KVFS_TAG_OFF_SEQ);
  INT32 written = (INT32)WrittenPages(Dev, info);
  // With usVoidFrom 5 at most 4 pages are copied, indices 0 to 3, so void pages are not carried
  // over.
  if (Src->usVoidFrom != 0 && written > Src->usVoidFrom - 1) written = Src->usVoidFrom - 1;
  INT32 committed = kvfs_LastCommittedIndex(info, written);
  for (INT32 i = 0; i < written; i++) {
    UINT32 flip = 0;
    if (kvfs_FillPageBufFromFlash(Dev, buf, Src->ulBlockNum, (UINT32)i, FALSE, &flip) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockCpy]:read data from flash failed\n", 1, 2, 3, 4);
      status = KVFS_ERR_CPY_READ;
      break;
    }
    if (kvfs_FlushPageBufToFlash(Dev, buf, Dest->ulBlockNum, (UINT32)i, FALSE, seq,
                                 kvfs_CopyBatchByte(i, committed)) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_BlockCpy]:flush data to flash error\n", 1, 2, 3, 4);
      status = KVFS_ERR_CPY_WRITE;
      break;
    }
  }
  // Every cached tag of the source is expired before the entry is put back, so later loads read
  // flash again.
  kvfs_ExpireBlockInfo(Dev, info, KVFS_ALL_PAGES);
  kvfs_PutBackBlockInfo(Dev, info);
  kvfs_PutBackBuf(Dev, buf);
  return status;
}

// Drops cached pages of the object past the kept page IDs.
static VOID DropPagesFrom(KVFS_DEVICE *Dev, UINT32 FatherID, UINT32 ObjectID, UINT32 FirstDropped) {
  // The lookup's reference is given back first; a buffer still held by someone else is not
  // cleared.
  for (UINT32 p = FirstDropped; p < KvfsDataPages(Dev); p++) {
    KVFS_PAGE_BUF *buf = kvfs_IsInBuf(Dev, FatherID, ObjectID, p);
    if (buf == NULL) continue;
    kvfs_PutBackBuf(Dev, buf);
    if (buf->usRefCount == 0) kvfs_ClearBuf(Dev, buf);
  }
}

KVFS_STATUS kvfs_CopyBlockToNew(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, UINT32 Type, UINT32 NewSize,
                                UINT32 SetSize) {
  // Rewrites the object into a fresh block, keeping only the pages up to NewSize, so the block's
  // free tail grows back. A NewSize above the current size is refused.
  if (Dev == NULL || Node == NULL || NewSize > Node->ulSize) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CopyBlockToNew]:para is error!pDev:0x%x,pNodeOld:0x%x!\r\n", Dev, Node, 3, 4);
    return KVFS_ERR_COPY_SIZE;
  }
  // Page buffers are flushed first, so the flash holds the newest pages before tags are read.
  // Buffers still found in the cache below are used before flash.
  kvfs_FlushAllPageBuf(Dev, 0);
  UINT32 pds = KvfsPds(Dev);
  // Directories and files have a header at page ID 0, so one page is added; data objects have
  // none. With 2048 bytes per page and NewSize 5000, a file keeps 4 pages with page 3 cut at 904
  // bytes, and a data object keeps 3 with page 2 cut there.
  UINT32 g = NewSize / pds + (Type == KVFS_TYPE_DATA ? 0 : 1);
  UINT32 m = NewSize % pds;
  UINT32 kept = g + (m > 0 ? 1 : 0);
  if (kept > KvfsDataPages(Dev)) kept = KvfsDataPages(Dev);
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Node->ulBlockNum);
  if (info == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CopyBlockToNew]:there is no free block info?\n", 1, 2, 3, 4);
    return KVFS_ERR_NO_BI_OR_BUF;
  }
  if (kvfs_LoadBlockInfo(Dev, info, KVFS_ALL_PAGES, &Node->ulBitFlip) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CopyBlockToNew]:load block info error?\n", 1, 2, 3, 4);
    kvfs_PutBackBlockInfo(Dev, info);
    return KVFS_ERR_BI_LOAD;
  }
  // Passing Node keeps static wear levelling from moving the block being copied.
  KVFS_BLOCK_NODE *fresh = kvfs_GetErased(Dev, Node);
  if (fresh == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CopyBlockToNew]:there is no erased block ?\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_SPACE;
    kvfs_PutBackBlockInfo(Dev, info);
    return KVFS_ERR_NO_ERASED;
  }
  fresh->ulNameSum = Node->ulNameSum;
  // One sequence number for the whole copy, undone when the copy fails.
  UINT32 seq = kvfs_NextSeq(Dev);
  BOOLEAN ok = TRUE;
  BOOLEAN writeFailed = FALSE;
  INT32 newHeader = -1;
  // The last page actually written closes the batch.
  INT32 lastToWrite = -1;
  // Finds the highest page ID held in the cache or in flash. Pages past it are not written, so the
  // copy never ends in filler pages.
  for (UINT32 p = 0; p < kept; p++) {
    KVFS_PAGE_BUF *cached = kvfs_IsInBuf(Dev, Node->ulFatherID, Node->ulObjectID, p);
    if (cached != NULL) {
      // Only a presence test, so the lookup's reference is returned at once.
      kvfs_PutBackBuf(Dev, cached);
      lastToWrite = (INT32)p;
    } else if (FindPageInBlock(Dev, info, p) >= 0) {
      lastToWrite = (INT32)p;
    }
  }
  // A fresh block whose program fails is retired and the copy starts over
  // on another (three blocks at most).
  for (UINT32 attempt = 0; attempt < 3; attempt++) {
    ok = TRUE;
    writeFailed = FALSE;
    for (UINT32 p = 0; p < kept && ok; p++) {
      KVFS_PAGE_BUF *buf = kvfs_IsInBuf(Dev, Node->ulFatherID, Node->ulObjectID, p);
      if (buf == NULL) {
        INT32 index = FindPageInBlock(Dev, info, p);
        KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_CopyBlockToNew]:find best page num is %d page id is %d block number is %d ?\n",
                 index, p, Node->ulBlockNum, 4);
        // Past the last page that exists nothing is read or written, and the copy ends with ok
        // still TRUE.
        if ((INT32)p > lastToWrite) break;
        buf = kvfs_GetFreeBuf(Dev);
        if (buf == NULL) {
          ok = FALSE;
          break;
        }
        UINT32 flip = 0;
        if (index < 0) {
          // Never written: an empty page keeps the written part gap-free.
          kvfs_SetFillerPage(Dev, buf, Type, Node->ulFatherID, Node->ulObjectID, p);
        } else if (kvfs_FillPageBufFromFlash(Dev, buf, Node->ulBlockNum, (UINT32)index, TRUE, &flip) != KVFS_OK) {
          // Only a directory's header can be rebuilt. Any other unreadable page fails the copy
          // instead of losing data.
          BOOLEAN rebuilt = p == 0 && Type == KVFS_TYPE_DIR && kvfs_RecoverDir(Dev, Node, buf) == KVFS_OK;
          if (!rebuilt) {
            kvfs_PutBackBuf(Dev, buf);
            kvfs_ClearBuf(Dev, buf);
            ok = FALSE;
            break;
          }
        }
      }
      buf->ulFatherID = Node->ulFatherID;
      if (p == kept - 1 && m > 0) {
        // The page now ends at the new size: its bytes past it are gone for
        // good, also after a remount that takes sizes from the page lengths.
        kvfs_MemSet(buf->pData + m, pds - m, 0xFF);
        if (buf->usLength > m) buf->usLength = (UINT16)m;
      }
      UINT8 batch = (INT32)p == lastToWrite ? KVFS_BATCH_END : KVFS_BATCH_CONTINUES;
      if (kvfs_FlushPageBufToFlash(Dev, buf, fresh->ulBlockNum, p, buf->usState != KVFS_BUF_DIRTY, seq, batch) !=
          KVFS_OK) {
        writeFailed = TRUE;
        ok = FALSE;
      } else if (p == 0 && Type != KVFS_TYPE_DATA) {
        fresh->ulNameSum = KvfsGet16(buf->pTag + KVFS_TAG_OFF_NAME_SUM);
        newHeader = 0;
      }
      kvfs_PutBackBuf(Dev, buf);
    }
    // Only a program failure on the fresh block is retried. Buffer or read failures, and the third
    // attempt, end the loop.
    if (ok || !writeFailed || attempt == 2) break;
    kvfs_RetireFailedBlock(Dev, fresh);
    writeFailed = FALSE;
    fresh = kvfs_GetErased(Dev, Node);
    if (fresh == NULL) {
      ok = FALSE;
      break;
    }
    fresh->ulNameSum = Node->ulNameSum;
  }
  kvfs_PutBackBlockInfo(Dev, info);
  if (!ok) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CopyBlockToNew]:copy to new block error ?\n", 1, 2, 3, 4);
    // A block whose program failed is retired; one that was only partly used or untouched is
    // erased back into the pool.
    if (fresh != NULL) {
      if (writeFailed) kvfs_RetireFailedBlock(Dev, fresh); else ReleaseBlock(Dev, fresh);
    }
    kvfs_UndoSeq(Dev);
    // The cache may hold the shortened last page: the flash still has the old.
    DropPagesFrom(Dev, Node->ulFatherID, Node->ulObjectID, 0);
    return KVFS_ERR_COPY_NEW;
  }
  KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_CopyBlockToNew]:copy block %d to new block %d ok\n", Node->ulBlockNum,
           fresh->ulBlockNum, 3, 4);
  // Cached pages past the kept range no longer exist in the object.
  DropPagesFrom(Dev, Node->ulFatherID, Node->ulObjectID, kept);
  // Counts are exchanged before blocks, so each count stays with its physical block. The fresh
  // node is left holding the old block, which ReleaseBlock erases and returns to the pool.
  SwapEraseCounts(Dev, Node, fresh);
  SwapBlocks(Node, fresh);
  // The size is updated only when SetSize is exactly 1.
  if (SetSize == 1) Node->ulSize = NewSize;
  Node->ucCompact = 1;
  Node->ulNameSum = fresh->ulNameSum;
  Node->iHeaderPage = newHeader;
  fresh->iHeaderPage = -1;
  kvfs_ExpireBlockInfoOfBlock(Dev, fresh->ulBlockNum);
  ReleaseBlock(Dev, fresh);
  return KVFS_OK;
}

KVFS_STATUS kvfs_RecoverBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, KVFS_FLUSH_CTX *Ctx) {
  // Used after a program failure: the pages written before the failure are copied raw to a fresh
  // block, restamped with a new sequence number and batch bytes, and the failing block is marked
  // bad.
  if (Dev == NULL || Node == NULL || !kvfs_BlockInRange(Dev, Node->ulBlockNum)) return KVFS_ERR_PARAM;
  KVFS_BLOCK_NODE *fresh = kvfs_GetErased(Dev, Node);
  if (fresh == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverBlock]:there is no free block?.\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_SPACE;
    return KVFS_ERR_NO_ERASED;
  }
  KVFS_BLOCK_INFO *info = kvfs_GetBlockInfo(Dev, Node->ulBlockNum);
  if (info == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverBlock]:there is no free blockinfo?.\n", 1, 2, 3, 4);
    // The fresh block was never written, so it goes back to the pool without an erase.
    PutErasedBlock(Dev, fresh);
    return KVFS_ERR_NO_BI_OR_BUF;
  }
  UINT32 pds = KvfsPds(Dev);
  UINT8 *page = (UINT8 *)kvfs_Malloc(Dev, pds + KVFS_TAG_SIZE);
  if (page == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "alloc mem error????.\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_MEMORY;
    PutErasedBlock(Dev, fresh);  // the erased block goes back, not lost
    kvfs_PutBackBlockInfo(Dev, info);
    return KVFS_ERR_NO_MEMORY;
  }
  KVFS_STATUS result = KVFS_FAIL;
  for (UINT32 attempt = 0; attempt < 3; attempt++) {
    // Tags are loaded again on each attempt.
    if (kvfs_LoadBlockInfo(Dev, info, KVFS_ALL_PAGES, &Node->ulBitFlip) != KVFS_OK) {
      ReleaseBlock(Dev, fresh);
      result = KVFS_ERR_BI_LOAD;
      break;
    }
    UINT32 seq = kvfs_NextSeq(Dev);
    INT32 limit = (INT32)WrittenPages(Dev, info);
    // With 6 written pages and iFailedPage 4, indices 0 to 3 are copied and the failed page is
    // left behind.
    if (Ctx != NULL && Ctx->iFailedPage >= 0 && Ctx->iFailedPage < limit) limit = Ctx->iFailedPage;
    if (Node->usVoidFrom != 0 && limit > Node->usVoidFrom - 1) limit = Node->usVoidFrom - 1;
    INT32 committed = kvfs_LastCommittedIndex(info, limit);
    BOOLEAN writeFailed = FALSE;
    BOOLEAN readFailed = FALSE;
    for (INT32 i = 0; i < limit; i++) {
      UINT32 flip = 0;
      // Data page i is flash page i + 1, past the erase record.
      if (Dev->pOps->pfuncLoadPage(Dev, Node->ulBlockNum, (UINT32)i + 1, page, page + pds, &flip) != KVFS_OK) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverBlock]:read data from flash error?? block is %d, pageNum is %d.\n",
                 Node->ulBlockNum, i, 3, 4);
        readFailed = TRUE;
        break;
      }
      // The tag is changed in place: the new sequence number and the copied commit point, before
      // the page is programmed to the fresh block.
      KvfsPut32(page + pds + KVFS_TAG_OFF_SEQ, seq);
      page[pds + KVFS_TAG_OFF_BATCH] = kvfs_CopyBatchByte(i, committed);
      if (Dev->pOps->pfuncWritePage(Dev, fresh->ulBlockNum, (UINT32)i + 1, page, page + pds) != KVFS_OK) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverBlock]:write data to flash error?? block is %d, pageNum is %d.\n",
                 fresh->ulBlockNum, i, 3, 4);
        writeFailed = TRUE;
        break;
      }
    }
    // A read failure leaves the node on its old block and erases the partly written fresh one.
    if (readFailed) {
      ReleaseBlock(Dev, fresh);
      gKvfsErrNo = KVFS_ENO_RECOVER_READ;
      result = KVFS_ERR_RECOVER_READ;
      break;
    }
    // The sequence number is given back and the fresh block retired. The third program failure
    // gives KVFS_FAIL.
    if (writeFailed) {
      kvfs_UndoSeq(Dev);
      kvfs_RetireFailedBlock(Dev, fresh);
      fresh = attempt < 2 ? kvfs_GetErased(Dev, Node) : NULL;
      if (fresh == NULL) {
        result = attempt < 2 ? KVFS_ERR_NO_ERASED : KVFS_FAIL;
        break;
      }
      continue;
    }
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_RecoverBlock]:recover old block %d to new block %d successfully.\n",
             Node->ulBlockNum, fresh->ulBlockNum, 3, 4);
    if (Ctx != NULL) Ctx->ulSeq = seq;
    UINT32 oldBlock = Node->ulBlockNum;
    // After the swap the fresh node holds the failing block, which is marked bad for a write
    // failure; the node continues on the copy.
    SwapEraseCounts(Dev, Node, fresh);
    SwapBlocks(Node, fresh);
    kvfs_ExpireBlockInfo(Dev, info, KVFS_ALL_PAGES);
    MarkBadBlock(Dev, fresh, KVFS_BAD_WRITE);
    kvfs_ExpireBlockInfoOfBlock(Dev, oldBlock);
    result = KVFS_OK;
    break;
  }
  kvfs_Free(Dev, page);
  kvfs_PutBackBlockInfo(Dev, info);
  return result;
}

KVFS_STATUS kvfs_RecoverBitFlipsNode(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  // Nothing is done unless the node is flagged for bit flips and the device is writable. The
  // return value is KVFS_OK even when the copy fails.
  if (Node == NULL || !Node->ulBitFlip || Dev->ucReadOnly) return KVFS_OK;
  KVFS_BLOCK_NODE *fresh = kvfs_GetErasedWithoutReservation(Dev);
  if (fresh == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverBitFlipsNode]:No erased block for pDev: 0x%x, block: %d\n", Dev,
             Node->ulBlockNum, 3, 4);
    return KVFS_FAIL;
  }
  KVFS_STATUS status = kvfs_BlockCpy(Dev, fresh, Node);
  if (status == KVFS_OK) {
    // After the swap the fresh node holds the old block. The else branch below erases it back into
    // the pool; it is not marked bad.
    SwapBlocks(fresh, Node);
    SwapEraseCounts(Dev, Node, fresh);
    Node->ulBitFlip = 0;
  } else {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverBitFlipsNode]:kvfs_BlockCpy failed, pDev: 0x%x, block: %d\n", Dev,
             Node->ulBlockNum, 3, 4);
  }
  if (status == KVFS_ERR_CPY_WRITE) {
    kvfs_RetireFailedBlock(Dev, fresh);
  } else {
    ReleaseBlock(Dev, fresh);
  }
  return KVFS_OK;
}

KVFS_STATUS kvfs_RecoverDir(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, KVFS_PAGE_BUF *Buf) {
  // Rebuilds a directory header from the node's name record into data page 0 of a fresh block,
  // moves the node there and marks the old block bad for a read failure.
  if (Node == NULL || Buf == NULL || Node->pNameRec == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RecoverDir]:buffer is invalide?", 1, 2, 3, 4);
    return KVFS_ERR_PARAM;
  }
  if (Dev->ucReadOnly) return KVFS_ERR_RECOVER;  // the header stays as it is, unreadable
  KVFS_BLOCK_NODE *fresh = kvfs_GetErasedWithoutReservation(Dev);
  if (fresh == NULL) {
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_RecoverDir]:there is no free block?.\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_SPACE;
    // Without a block the name record is dropped, so the rebuild is not tried again.
    Node->pNameRec = NULL;
    Node->ulNameRecFlag = 0;
    return KVFS_ERR_NO_ERASED;
  }
  UINT32 pds = KvfsPds(Dev);
  // The header area is zeroed and the rest of the page left erased. The first word is written as
  // the constant shown, and both time fields take the hook's value.
  kvfs_MemSet(Buf->pData, pds, 0xFF);
  kvfs_MemSet(Buf->pData, KVFS_OBJECT_HEADER_BYTES, 0);
  UINT32 now = gKvfsNowHook != NULL ? gKvfsNowHook() : 0;
  KvfsPut32(Buf->pData + 0, 0x01000001u);
  KvfsPut32(Buf->pData + 4, now);
  KvfsPut32(Buf->pData + 8, now);
  CONST CHAR8 *name = (CONST CHAR8 *)Node->pNameRec;
  UINT32 len = 0;
  // The name is copied up to a NUL or KVFS_NAME_MAX bytes, whichever comes first, and its length
  // is stored beside it.
  while (len < KVFS_NAME_MAX && name[len] != 0) {
    Buf->pData[KVFS_HEADER_NAME_OFFSET + len] = (UINT8)name[len];
    len++;
  }
  KvfsPut32(Buf->pData + KVFS_HEADER_NAME_LEN_OFFSET, len);
  Buf->ulType = KVFS_TYPE_DIR;
  Buf->ulFatherID = Node->ulFatherID;
  Buf->ulObjectID = Node->ulObjectID;
  Buf->ulPageID = 0;
  Buf->usLength = KVFS_OBJECT_HEADER_BYTES;
  for (UINT32 attempt = 0; attempt < 2; attempt++) {
    if (kvfs_FlushPageBufToFlash(Dev, Buf, fresh->ulBlockNum, 0, FALSE, kvfs_NextSeq(Dev), KVFS_BATCH_END) ==
        KVFS_OK) {
      SwapEraseCounts(Dev, Node, fresh);
      SwapBlocks(Node, fresh);
      Node->iHeaderPage = 0;
      Node->ucCompact = 1;
      kvfs_ExpireBlockInfoOfBlock(Dev, fresh->ulBlockNum);
      MarkBadBlock(Dev, fresh, KVFS_BAD_READ);
      return KVFS_OK;
    }
    kvfs_RetireFailedBlock(Dev, fresh);
    // The second try uses kvfs_GetErased, which honours the reserve and can level wear.
    fresh = attempt == 0 ? kvfs_GetErased(Dev, Node) : NULL;
    if (fresh == NULL) break;
  }
  // On failure the name record is dropped, so the rebuild is not tried again.
  Node->pNameRec = NULL;
  Node->ulNameRecFlag = 0;
  // Reports a missing block separately from two failed writes.
  return fresh == NULL ? KVFS_ERR_NO_ERASED : KVFS_ERR_PAGE_WRITE;
}

// Copies the pages of a block that can still be read to a fresh block and
// retires the old one. A page that cannot be read becomes an empty page of
// the same page ID (reads of it come back short, never with stale bytes
// from an older copy); one whose tag cannot be read either keeps only its
// place. The object keeps everything else.
KVFS_STATUS kvfs_RescueBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node) {
  if (Dev == NULL || Node == NULL || !kvfs_BlockInRange(Dev, Node->ulBlockNum)) return KVFS_ERR_PARAM;
  // Each attempt takes a fresh block and a new sequence number. A program failure retires that
  // block and undoes the number, for up to three attempts.
  KVFS_PAGE_BUF *buf = kvfs_GetRemainBuf(Dev);
  UINT32 pages = KvfsDataPages(Dev);
  UINT32 old = Node->ulBlockNum;
  KVFS_STATUS result = KVFS_ERR_NO_ERASED;
  for (UINT32 attempt = 0; attempt < 3 && result != KVFS_OK; attempt++) {
    KVFS_BLOCK_NODE *fresh = kvfs_GetErasedWithoutReservation(Dev);
    if (fresh == NULL) break;
    UINT32 seq = kvfs_NextSeq(Dev);
    // The written part ends at the first tag that reads erased; an
    // unreadable tag counts as written.
    UINT32 written = 0;
    // Data page i is read at flash page i + 1. A tag that fails to load counts as written, so the
    // pages behind it are still rescued.
    for (; written < pages; written++) {
      UINT32 flip = 0;
      UINT8 tag[KVFS_TAG_SIZE];
      kvfs_MemSet(tag, sizeof(tag), 0xFF);
      if (Dev->pOps->pfuncLoadPageSpare(Dev, old, written + 1, tag, &flip) == KVFS_OK && KvfsTagIsErased(tag)) break;
    }
    // Void pages are not copied: with usVoidFrom 5 at most 4 pages are kept.
    if (Node->usVoidFrom != 0 && written > (UINT32)Node->usVoidFrom - 1) written = Node->usVoidFrom - 1;
    // The copy is one batch: every page but the last continues it.
    BOOLEAN ok = TRUE;
    for (UINT32 i = 0; i < written && ok; i++) {
      UINT32 flip = 0;
      BOOLEAN dataOk = Dev->pOps->pfuncLoadPage(Dev, old, i + 1, buf->pData, buf->pTag, &flip) == KVFS_OK;
      UINT8 tag[KVFS_TAG_SIZE];
      kvfs_MemSet(tag, sizeof(tag), 0xFF);
      // The spare area is read alone only when the full page read failed.
      BOOLEAN tagOk = dataOk || Dev->pOps->pfuncLoadPageSpare(Dev, old, i + 1, tag, &flip) == KVFS_OK;
      if (dataOk) {
        buf->ulType = buf->pTag[KVFS_TAG_OFF_TYPE];
        buf->ulFatherID = Node->ulFatherID;
        buf->ulObjectID = Node->ulObjectID;
        buf->ulPageID = KvfsGet32(buf->pTag + KVFS_TAG_OFF_PAGE_ID);
        buf->usLength = KvfsGet16(buf->pTag + KVFS_TAG_OFF_LENGTH);
      } else {
        // Without a readable tag the page ID is unknown, so the filler takes KVFS_VOID_PAGE_ID and
        // keeps only the page's place.
        UINT32 pageId = tagOk ? KvfsGet32(tag + KVFS_TAG_OFF_PAGE_ID) : KVFS_VOID_PAGE_ID;
        kvfs_SetFillerPage(Dev, buf, Node->ucType, Node->ulFatherID, Node->ulObjectID, pageId);
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RescueBlock]:page %d of block %d is lost\n", i, old, 3, 4);
        kvfs_NoteDamage(Dev, old);
      }
      // Only the last rescued page closes the batch, so the rescued block is one commit.
      UINT8 batch = i + 1 == written ? KVFS_BATCH_END : KVFS_BATCH_CONTINUES;
      ok = kvfs_FlushPageBufToFlash(Dev, buf, fresh->ulBlockNum, i, FALSE, seq, batch) == KVFS_OK;
    }
    if (!ok) {
      kvfs_UndoSeq(Dev);
      kvfs_RetireFailedBlock(Dev, fresh);
      continue;
    }
    SwapEraseCounts(Dev, Node, fresh);
    SwapBlocks(Node, fresh);
    // The header's place is not known after the rescue, so it is looked up again. The block is
    // also flagged as not compacted.
    Node->iHeaderPage = -1;
    Node->ucCompact = 0;
    // Both blocks lose their cached tags: the old one is retired and the new one was just written.
    kvfs_ExpireBlockInfoOfBlock(Dev, old);
    kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
    // The fresh node now holds the old block, which is retired as a read failure.
    MarkBadBlock(Dev, fresh, KVFS_BAD_READ);
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_RescueBlock]:block %d moved to block %d and retired\n", old, Node->ulBlockNum, 3,
             4);
    result = KVFS_OK;
  }
  kvfs_PutBackBuf(Dev, buf);
  return result;
}

KVFS_STATUS kvfs_MoveNodeToBlock(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, KVFS_BLOCK_NODE *Erased) {
  // Erased must be an erased block with its erase record. After a good copy the node moves to it,
  // and the old block is erased and recorded. If that erase fails, the move is kept and the old
  // block is marked bad.
  KVFS_STATUS status = kvfs_BlockCpy(Dev, Erased, Node);
  if (status != KVFS_OK) {
    if (status == KVFS_ERR_CPY_WRITE) {
      kvfs_RetireFailedBlock(Dev, Erased);
    } else {
      ReleaseBlock(Dev, Erased);
    }
    return status;
  }
  SwapBlocks(Erased, Node);
  SwapEraseCounts(Dev, Node, Erased);
  kvfs_ExpireBlockInfoOfBlock(Dev, Node->ulBlockNum);
  status = EraseWithRecord(Dev, Erased);
  if (status != KVFS_OK) MarkBadBlock(Dev, Erased, KVFS_BAD_ERASE);
  return status;
}
