// Snapshot save (the stream is described in KvfsSnapShot.h). Each data
// page of a chain block carries type 4 and, where object pages keep the
// father ID, the next block of the chain (-2 in the last).
#include "KvfsSnapShot.h"

#include "KvfsBlockFrontier.h"
#include "KvfsBlockMg.h"
#include "KvfsHwEcc.h"
#include "KvfsPageCache.h"

// Writer state for one snapshot stream. Bytes gather in pPage until a full page of data is ready,
// and then go to the next data page of the chain. ulSum and ucXor run over every byte put, until
// PutFrontierSection restarts them. Once bFailed is set, every later FlushPage returns without
// writing.
typedef struct {
  KVFS_DEVICE *pDev;
  UINT8 *pPage;               // page_data_size data bytes, then the tag
  // Number of data bytes now held in pPage; it never reaches page_data_size after a PutWord step,
  // because that step flushes at once.
  UINT32 ulInPage;
  UINT32 ulSum;
  UINT8 ucXor;
  KVFS_BLOCK_NODE **ppBlocks;  // the chain
  UINT32 ulBlocks;
  UINT32 ulCurrent;           // chain block being written
  UINT32 ulPageIndex;         // its next data page
  BOOLEAN bFailed;
} KVFS_SNAPSHOT_WRITER;

// Writes the held bytes as data page ulPageIndex + 1 of the current chain block, so page 0 of each
// chain block gets no stream data. The tag carries the snapshot type, a written flag and, in the
// father slot, the link to the next chain block.
static VOID FlushPage(KVFS_SNAPSHOT_WRITER *W) {
  KVFS_DEVICE *dev = W->pDev;
  UINT32 pds = KvfsPds(dev);
  // An empty buffer writes nothing, so the closing FlushPage after a stream that ended on a page
  // boundary adds no blank page.
  if (W->bFailed || W->ulInPage == 0) return;
  // The stream has outgrown the chain that `needed` sized; the save ends up failed.
  if (W->ulCurrent >= W->ulBlocks) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotFlushBuffer]: current block node is null\n", 1, 2, 3, 4);
    W->bFailed = TRUE;
    return;
  }
  UINT8 *tag = W->pPage + pds;
  kvfs_MemSet(tag, KVFS_TAG_SIZE, 0xFF);
  tag[KVFS_TAG_OFF_TYPE] = KVFS_TYPE_SNAPSHOT;
  tag[KVFS_TAG_OFF_WRITTEN] = 1;
  // The last block's pages carry KVFS_SNAPSHOT_LAST_LINK instead of a block number.
  UINT32 next = W->ulCurrent + 1 < W->ulBlocks ? W->ppBlocks[W->ulCurrent + 1]->ulBlockNum : KVFS_SNAPSHOT_LAST_LINK;
  KvfsPut32(tag + KVFS_TAG_OFF_FATHER, next);
  UINT32 block = W->ppBlocks[W->ulCurrent]->ulBlockNum;
  if (dev->pOps->pfuncWritePage(dev, block, W->ulPageIndex + 1, W->pPage, tag) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotFlushBuffer]: pfuncWritePage error, blockNum: %d, pageOffset: %d\n", block,
             W->ulPageIndex, 3, 4);
    W->bFailed = TRUE;
    return;
  }
  W->ulInPage = 0;
  // Refills with 0xFF, so the unused tail of the last, partial page reads as erased bytes.
  kvfs_MemSet(W->pPage, pds, 0xFF);
  // Example: if a block has 63 data pages, the page written from index 62 (page 63) wraps the
  // index to 0 and moves ulCurrent to the next chain block.
  if (++W->ulPageIndex == KvfsDataPages(dev)) {
    W->ulPageIndex = 0;
    W->ulCurrent++;
  }
}

// Stores Value through KvfsPut32 and feeds each byte into both checks before flushing. A flush can
// fall between two bytes, so a word may span two pages.
static VOID PutWord(KVFS_SNAPSHOT_WRITER *W, UINT32 Value) {
  UINT8 bytes[4];
  KvfsPut32(bytes, Value);
  for (UINT32 i = 0; i < 4; i++) {
    W->pPage[W->ulInPage++] = bytes[i];
    W->ulSum += bytes[i];
    W->ucXor ^= bytes[i];
    if (W->ulInPage == KvfsPds(W->pDev)) FlushPage(W);
  }
}

static VOID PutSectionHead(KVFS_SNAPSHOT_WRITER *W, UINT32 Type, UINT32 Count) {
  PutWord(W, KVFS_SNAPSHOT_MARK);
  PutWord(W, Type);
  PutWord(W, Count);
}

// The count must match what PutTable and PutFrontierTable walk later, because each section head
// states its count before its records.
static UINT32 CountTable(CONST KVFS_NODE_LIST *Table, UINT32 Buckets) {
  UINT32 count = 0;
  for (UINT32 b = 0; b < Buckets; b++) {
    for (KVFS_BLOCK_NODE *n = Table[b].pHead; n != NULL; n = n->pHashNext) count++;
  }
  return count;
}

// Seven words per record. Fifth is the name sum for table nodes and the bad-block type for
// bad-list nodes.
static VOID PutNode(KVFS_SNAPSHOT_WRITER *W, CONST KVFS_BLOCK_NODE *Node, UINT32 Fifth) {
  PutWord(W, Node->ulBlockNum);
  PutWord(W, Node->ulFatherID);
  PutWord(W, Node->ulObjectID);
  PutWord(W, Node->ulSize);
  PutWord(W, Fifth);
  PutWord(W, (UINT32)Node->iHeaderPage);
  PutWord(W, Node->ulEraseCount);
}

static VOID PutTable(KVFS_SNAPSHOT_WRITER *W, UINT32 Type, CONST KVFS_NODE_LIST *Table, UINT32 Buckets) {
  PutSectionHead(W, Type, CountTable(Table, Buckets));
  for (UINT32 b = 0; b < Buckets; b++) {
    for (KVFS_BLOCK_NODE *n = Table[b].pHead; n != NULL; n = n->pHashNext) PutNode(W, n, n->ulNameSum);
  }
}

static VOID PutFrontier(KVFS_SNAPSHOT_WRITER *W, CONST KVFS_BLOCK_NODE *Node) {
  KVFS_BLOCK_FRONTIER *frontier = kvfs_Frontier(W->pDev, Node->ulBlockNum);
  // The written-page count shares a word with the compact flag bit; a block with no frontier gives
  // 0 in the count part.
  PutWord(W, (frontier != NULL ? frontier->usWritten : 0) | (Node->ucCompact ? KVFS_SNAPSHOT_FRONTIER_COMPACT : 0));
  PutWord(W, Node->usVoidFrom);
  PutWord(W, frontier != NULL ? frontier->ulLastSeq : 0);
}

static VOID PutFrontierTable(KVFS_SNAPSHOT_WRITER *W, CONST KVFS_NODE_LIST *Table, UINT32 Buckets) {
  for (UINT32 b = 0; b < Buckets; b++) {
    for (KVFS_BLOCK_NODE *n = Table[b].pHead; n != NULL; n = n->pHashNext) PutFrontier(W, n);
  }
}

// The frontier section after the stream, in the order of its node records.
static VOID PutFrontierSection(KVFS_SNAPSHOT_WRITER *W, UINT32 NodeRecords) {
  KVFS_DEVICE *dev = W->pDev;
  // The frontier section gets its own check word; the main stream's check word is already in the
  // buffer.
  W->ulSum = 0;
  W->ucXor = 0;
  PutSectionHead(W, KVFS_SNAPSHOT_FRONTIER_SECTION, NodeRecords);
  PutWord(W, dev->ulBadChanged ? KVFS_SNAPSHOT_BAD_TABLE_STALE : 0);
  PutFrontierTable(W, dev->astDirHash, KVFS_DIR_HASH_BUCKETS);
  PutFrontierTable(W, dev->astFileHash, KVFS_FILE_HASH_BUCKETS);
  PutFrontierTable(W, dev->astDataHash, KVFS_DATA_HASH_BUCKETS);
  // The bad-table node comes last, which matches the +1 it adds to nodeRecords.
  if (dev->pBadTable != NULL) PutFrontier(W, dev->pBadTable);
  PutWord(W, KvfsSnapShotCheckWord(W->ucXor, W->ulSum));
}

// The chain's first block is the first good block four blocks into the
// first range; an object living there moves to an erased block first.
static KVFS_BLOCK_NODE *TakeStartBlock(KVFS_DEVICE *Dev) {
  // Scans from KVFS_SNAPSHOT_START_OFFSET to the end of the first range, skipping bad blocks and
  // blocks with no node. The first other block ends the scan: it is taken or the function fails.
  // NULL when none is usable.
  CONST KVFS_BLOCK_RANGE *range = &Dev->astRange[0];
  for (UINT32 block = range->ulFirst + KVFS_SNAPSHOT_START_OFFSET; block <= range->ulLast; block++) {
    KVFS_BLOCK_NODE *start = kvfs_NodeOfBlock(Dev, block);
    if (start == NULL || start->ucWhere == KVFS_NODE_BAD) continue;
    if (start->ucWhere == KVFS_NODE_ERASED) {
      if (kvfs_BreakFromList(Dev, &Dev->astErased[kvfs_EraseBucket(start->ulEraseCount)], start) != KVFS_OK) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotPrepareAllErasedBlock]: block %d is erased, but lost\n", block, 2, 3,
                 4);
        return NULL;
      }
      return start;
    }
    if (start->ucWhere != KVFS_NODE_USED) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotPrepareAllErasedBlock]: the first used block: %d is lost\n", block, 2, 3,
               4);
      return NULL;
    }
    // A used start block has its contents moved to an erased block, so the chain can begin at this
    // block number.
    KVFS_BLOCK_NODE *copy = kvfs_GetErasedWithoutReservation(Dev);
    if (copy == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotPrepareAllErasedBlock]: get erased block failed\n", 1, 2, 3, 4);
      return NULL;
    }
    if (kvfs_MoveNodeToBlock(Dev, start, copy) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotPrepareAllErasedBlock]: kvfs_BlockCpy from %d to %d faild\n", block,
               copy->ulBlockNum, 3, 4);
      return NULL;
    }
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_SnapShotPrepareAllErasedBlock]: Copy block %d to block %d OK\n", block,
             start->ulBlockNum, 3, 4);
    // copy now describes the vacated block, erased with a new record.
    return copy;
  }
  KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotPrepareAllErasedBlock]: No erased block for device: 0x%x\n", Dev, 2, 3, 4);
  return NULL;
}

static VOID ReleaseChain(KVFS_SNAPSHOT_WRITER *W) {
  // Resets ulBlocks, so the chain is handed to ReleaseBlock only once.
  for (UINT32 i = 0; i < W->ulBlocks; i++) ReleaseBlock(W->pDev, W->ppBlocks[i]);
  W->ulBlocks = 0;
}

// Order: expire block info, require every page buffer free, size the stream, take the chain, write
// the main stream, its trailer, the frontier section, then the last partial page. Returns 0, or -1
// with any chain taken released.
INT32 kvfs_SnapShotSave(KVFS_DEVICE *Dev) {
  if (Dev == NULL || !Dev->ucMounted) return -1;
  kvfs_ExpireAllBlockInfo(Dev);
  if (kvfs_BufIsAllFree(Dev) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotSave]: kvfs_BufIsAllFree failed\r\n", 1, 2, 3, 4);
    return -1;
  }
  UINT32 badCount = 0;
  for (KVFS_BLOCK_NODE *n = Dev->stBadList.pHead; n != NULL; n = n->pHashNext) badCount++;
  Dev->ulBadCount = badCount;
  UINT32 nodeRecords = CountTable(Dev->astDirHash, KVFS_DIR_HASH_BUCKETS) +
                       CountTable(Dev->astFileHash, KVFS_FILE_HASH_BUCKETS) +
                       CountTable(Dev->astDataHash, KVFS_DATA_HASH_BUCKETS) + (Dev->pBadTable != NULL ? 1 : 0);
  UINT32 records = nodeRecords + badCount;
  // Taken before the chain leaves the erased lists; the erased section must list exactly this many
  // blocks (checked after the lists are written).
  UINT32 erased = Dev->ulErasedCount;
  UINT32 total = KVFS_SNAPSHOT_FIXED_BYTES + KVFS_SNAPSHOT_NODE_RECORD_BYTES * records +
                 KVFS_SNAPSHOT_ERASED_RECORD_BYTES * erased;
  UINT32 frontier = KVFS_SNAPSHOT_FRONTIER_HEAD_BYTES + KVFS_SNAPSHOT_FRONTIER_RECORD_BYTES * nodeRecords + 4;
  // Rounds up to whole blocks. Example: 10000 stream bytes with 4096 data bytes per block give
  // (10000 + 4095) / 4096 = 3 blocks.
  UINT32 needed = (total + frontier + Dev->strAttr.ulBlockDataBytes - 1) / Dev->strAttr.ulBlockDataBytes;
  if (needed > erased) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotCaculateBlockRequired]: No enough block for snapshot!\n", 1, 2, 3, 4);
    return -1;
  }
  KVFS_SNAPSHOT_WRITER w;
  kvfs_MemSet(&w, sizeof(w), 0);
  w.pDev = Dev;
  w.pPage = (UINT8 *)kvfs_Malloc(Dev, KvfsPds(Dev) + KVFS_TAG_SIZE);
  w.ppBlocks = (KVFS_BLOCK_NODE **)kvfs_Malloc(Dev, needed * sizeof(KVFS_BLOCK_NODE *));
  if (w.pPage == NULL || w.ppBlocks == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotOpen]: malloc for pSnapShotBuffer failed, pDev: 0x%x, ulForWrite: %d\n",
             Dev, 1, 3, 4);
    kvfs_Free(Dev, w.pPage);
    kvfs_Free(Dev, w.ppBlocks);
    return -1;
  }
  kvfs_MemSet(w.pPage, KvfsPds(Dev) + KVFS_TAG_SIZE, 0xFF);
  KVFS_BLOCK_NODE *start = TakeStartBlock(Dev);
  if (start != NULL) w.ppBlocks[w.ulBlocks++] = start;
  while (start != NULL && w.ulBlocks < needed) {
    KVFS_BLOCK_NODE *more = kvfs_GetErasedWithoutReservation(Dev);
    if (more == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotPrepareAllErasedBlock]: kvfs_GetErasedForSnapShot failed\n", 1, 2, 3, 4);
      break;
    }
    w.ppBlocks[w.ulBlocks++] = more;
  }
  // A short chain writes nothing, but its blocks are still marked and then released below.
  w.bFailed = w.ulBlocks < needed;
  for (UINT32 i = 0; i < w.ulBlocks; i++) w.ppBlocks[i]->ucWhere = KVFS_NODE_SNAPSHOT;
  if (!w.bFailed) {
    // Opening words; the trailer written after the erased section repeats the first three and ends
    // with 0 where this head has 1.
    PutWord(&w, KVFS_SNAPSHOT_MARK);
    PutWord(&w, 1);
    PutWord(&w, total);
    PutWord(&w, 1);
    PutWord(&w, KVFS_SNAPSHOT_MARK);
    PutWord(&w, Dev->ulSeq);
    for (UINT32 i = 0; i < 5; i++) PutWord(&w, 0xFFFFFFFFu);
    PutTable(&w, KVFS_TYPE_DIR, Dev->astDirHash, KVFS_DIR_HASH_BUCKETS);
    PutTable(&w, KVFS_TYPE_FILE, Dev->astFileHash, KVFS_FILE_HASH_BUCKETS);
    PutTable(&w, KVFS_TYPE_DATA, Dev->astDataHash, KVFS_DATA_HASH_BUCKETS);
    PutSectionHead(&w, KVFS_TYPE_BAD_TABLE, Dev->pBadTable != NULL ? 1 : 0);
    if (Dev->pBadTable != NULL) PutNode(&w, Dev->pBadTable, Dev->pBadTable->ulNameSum);
    PutSectionHead(&w, KVFS_SNAPSHOT_BAD_SECTION, badCount);
    for (KVFS_BLOCK_NODE *n = Dev->stBadList.pHead; n != NULL; n = n->pHashNext) PutNode(&w, n, n->ulBadType);
    UINT32 listed = 0;
    // The chain blocks are listed as erased after the erased lists, so the count includes them.
    PutSectionHead(&w, KVFS_SNAPSHOT_ERASED_SECTION, Dev->ulErasedCount + w.ulBlocks);
    for (UINT32 b = 0; b < KVFS_ERASE_BUCKETS; b++) {
      // Erased lists link through pNext, unlike the hash tables.
      for (KVFS_BLOCK_NODE *n = Dev->astErased[b].pHead; n != NULL; n = n->pNext, listed++) {
        PutWord(&w, n->ulBlockNum);
        PutWord(&w, n->ulEraseCount);
      }
    }
    for (UINT32 i = 0; i < w.ulBlocks; i++, listed++) {
      PutWord(&w, w.ppBlocks[i]->ulBlockNum);
      PutWord(&w, w.ppBlocks[i]->ulEraseCount);
    }
    // A mismatch with the count fixed before writing marks the save failed; the words already put
    // still flow out and the chain is released.
    if (listed != erased) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotWriteErasedNode]: writen cnt: %d != caculate cnt: %d\n", listed, erased,
               3, 4);
      w.bFailed = TRUE;
    }
    PutWord(&w, KVFS_SNAPSHOT_MARK);
    PutWord(&w, 1);
    PutWord(&w, total);
    PutWord(&w, 0);
    // Covers every byte from the first word on, since the zeroed writer started both checks at 0.
    PutWord(&w, KvfsSnapShotCheckWord(w.ucXor, w.ulSum));
    PutFrontierSection(&w, nodeRecords);
    // Writes the last, partial page, padded with 0xFF.
    FlushPage(&w);
  }
  INT32 result = w.bFailed ? -1 : 0;
  if (w.bFailed) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_SnapShotSave]: kvfs_SnapShotSave failed\r\n", 1, 2, 3, 4);
    ReleaseChain(&w);
  }
  kvfs_Free(Dev, w.pPage);
  kvfs_Free(Dev, w.ppBlocks);
  return result;
}
