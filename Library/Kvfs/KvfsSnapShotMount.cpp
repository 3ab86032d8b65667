// Mount from the snapshot the shutdown close wrote: find the chain at its
// fixed start, read the stream, check it, check the flash against it, and
// fill the device's block nodes, lists and tables from it instead of
// reading the tags of every block.
//
// Staleness. The snapshot describes the flash at the save. Used after a
// later write it would hand out a block holding data as erased, or miss
// pages appended since, and lose them. So every block is checked against
// it first, with at most two tag reads (a scan reads every written tag of
// every block in use, and the erase record and first tag of the others):
//  - a block in use: the snapshot records how many data pages it had
//    programmed and the sequence number of the last one (the frontier,
//    KvfsBlockFrontier.h). That last page must still carry the block's
//    object type and keys and that sequence number, and the next data
//    page, if the block has one, must still be erased. An append moves the
//    frontier; an erase empties the last page; a block erased and written
//    again carries other keys or a higher sequence number (a writer takes
//    its numbers above the highest one on the flash, this block's
//    included).
//  - an erased block: its first data page must still be erased. A block
//    taken for data, or given a bad-block mark, fails.
//  - a bad block stays bad; the chain's own blocks hold the snapshot.
// One change goes unseen: a block erased in the snapshot that was used and
// erased again since. It holds nothing, so nothing is lost; its erase
// count, a wear figure, is then one or more too low.
// A chain that is cut short or unreadable, wrong markers, counts or check
// words, a block listed twice or not at all: the snapshot is damaged. In
// either case the mount scans (and erases the chain as a block without
// object pages). Used, the chain is erased by the mount, its first block
// first, before anything else is written.
#include "KvfsSnapShot.h"

#include "KvfsBlockFrontier.h"
#include "KvfsCore.h"
#include "KvfsHwEcc.h"
#include "KvfsMount.h"

#define SECTIONS 6
#define ERASED_SECTION 5

static CONST UINT32 mSectionType[SECTIONS] = {KVFS_TYPE_DIR,       KVFS_TYPE_FILE,           KVFS_TYPE_DATA,
                                              KVFS_TYPE_BAD_TABLE, KVFS_SNAPSHOT_BAD_SECTION, KVFS_SNAPSHOT_ERASED_SECTION};

// Where each block stands in the snapshot (per block position).
#define CLAIM_NONE 0
#define CLAIM_USED 1
#define CLAIM_BAD 2
#define CLAIM_ERASED 3
#define CLAIM_CHAIN 4

typedef struct {
  KVFS_DEVICE *pDev;
  UINT8 *pStream;
  UINT32 ulCapacity;
  UINT32 ulHave;       // stream bytes read
  UINT8 *pPage;        // one page: data, then the tag
  UINT32 ulBlock;      // chain block being read
  UINT32 ulPage;       // its next data page
  UINT32 ulLink;       // the next chain block, as its pages say
  UINT32 *pulChain;
  UINT32 ulChainLength;
  UINT8 *pucClaim;     // CLAIM_* per block position
  // The stream's layout, once parsed.
  UINT32 ulSeq;
  UINT32 ulTotal;
  UINT32 ulFlags;
  UINT32 aulCount[SECTIONS];
  UINT32 aulOffset[SECTIONS];  // first record of each section
  UINT32 ulFrontier;           // first frontier record
} SNAPSHOT_READER;

static UINT32 Word(CONST SNAPSHOT_READER *R, UINT32 Offset) { return KvfsGet32(R->pStream + Offset); }

static UINT32 CheckWordOf(CONST UINT8 *Bytes, UINT32 Length) {
  UINT32 sum = 0;
  UINT8 x = 0;
  for (UINT32 i = 0; i < Length; i++) {
    sum += Bytes[i];
    x ^= Bytes[i];
  }
  return KvfsSnapShotCheckWord(x, sum);
}

static BOOLEAN IsSnapShotTag(CONST UINT8 *Tag) {
  return Tag[KVFS_TAG_OFF_BAD] == 0xFF && Tag[KVFS_TAG_OFF_TYPE] == KVFS_TYPE_SNAPSHOT && Tag[KVFS_TAG_OFF_WRITTEN] == 1;
}

static BOOLEAN InChain(CONST SNAPSHOT_READER *R, UINT32 Block) {
  for (UINT32 i = 0; i < R->ulChainLength; i++) {
    if (R->pulChain[i] == Block) return TRUE;
  }
  return FALSE;
}

// Reads chain pages until Length bytes of the stream are at hand; FALSE
// when the chain ends, breaks or cannot be read first.
static BOOLEAN ReadUpTo(SNAPSHOT_READER *R, UINT32 Length) {
  KVFS_DEVICE *dev = R->pDev;
  UINT32 pds = KvfsPds(dev);
  if (Length > R->ulCapacity) return FALSE;
  while (R->ulHave < Length) {
    if (R->ulPage == KvfsDataPages(dev)) {
      if (R->ulLink == KVFS_SNAPSHOT_LAST_LINK || !kvfs_BlockInRange(dev, R->ulLink) || InChain(R, R->ulLink)) {
        return FALSE;
      }
      R->ulBlock = R->ulLink;
      R->ulPage = 0;
      R->pulChain[R->ulChainLength++] = R->ulBlock;
    }
    UINT8 *tag = R->pPage + pds;
    UINT32 flip = 0;
    if (dev->pOps->pfuncLoadPage(dev, R->ulBlock, R->ulPage + 1, R->pPage, tag, &flip) != KVFS_OK ||
        !IsSnapShotTag(tag)) {
      return FALSE;
    }
    UINT32 link = KvfsGet32(tag + KVFS_TAG_OFF_FATHER);
    if (R->ulPage == 0) {
      R->ulLink = link;
    } else if (link != R->ulLink) {
      return FALSE;
    }
    UINT32 n = R->ulCapacity - R->ulHave < pds ? R->ulCapacity - R->ulHave : pds;
    kvfs_MemCpy(R->pStream + R->ulHave, R->pPage, n);
    R->ulHave += n;
    R->ulPage++;
  }
  return TRUE;
}

// The chain starts at the first block from four into the first range that
// is not bad; that block must hold a snapshot page first.
static BOOLEAN FindStart(KVFS_DEVICE *Dev, UINT32 *Start) {
  CONST KVFS_BLOCK_RANGE *range = &Dev->astRange[0];
  UINT8 tag[KVFS_TAG_SIZE];
  for (UINT32 block = range->ulFirst + KVFS_SNAPSHOT_START_OFFSET; block <= range->ulLast; block++) {
    if (kvfs_BlockState(Dev, block) == 0xE0) continue;
    UINT32 flip = 0;
    kvfs_MemSet(tag, sizeof(tag), 0xFF);
    if (Dev->pOps->pfuncLoadPageSpare(Dev, block, 1, tag, &flip) != KVFS_OK || !IsSnapShotTag(tag)) return FALSE;
    *Start = block;
    return TRUE;
  }
  return FALSE;
}

// Markers, section order and counts, lengths and both check words.
static BOOLEAN ParseStream(SNAPSHOT_READER *R) {
  UINT32 nodes = R->pDev->ulNodeCount;
  if (!ReadUpTo(R, 16) || Word(R, 0) != KVFS_SNAPSHOT_MARK || Word(R, 4) != 1 || Word(R, 12) != 1) return FALSE;
  UINT32 total = Word(R, 8);
  if (total < KVFS_SNAPSHOT_FIXED_BYTES || total > KVFS_SNAPSHOT_FIXED_BYTES + KVFS_SNAPSHOT_NODE_RECORD_BYTES * nodes ||
      total % 4 != 0 || !ReadUpTo(R, total + KVFS_SNAPSHOT_FRONTIER_HEAD_BYTES)) {
    return FALSE;
  }
  if (Word(R, 16) != KVFS_SNAPSHOT_MARK) return FALSE;
  R->ulSeq = Word(R, 20);
  UINT32 end = total - KVFS_SNAPSHOT_END_BYTES;
  UINT32 at = 44;
  UINT32 records = 0;
  for (UINT32 s = 0; s < SECTIONS; s++) {
    if (at + 12 > end || Word(R, at) != KVFS_SNAPSHOT_MARK || Word(R, at + 4) != mSectionType[s]) return FALSE;
    UINT32 count = Word(R, at + 8);
    UINT32 size = s == ERASED_SECTION ? KVFS_SNAPSHOT_ERASED_RECORD_BYTES : KVFS_SNAPSHOT_NODE_RECORD_BYTES;
    at += 12;
    if (count > nodes || count * size > end - at) return FALSE;
    R->aulCount[s] = count;
    R->aulOffset[s] = at;
    at += count * size;
    records += count;
  }
  if (at != end || records != nodes || R->aulCount[3] > 1) return FALSE;
  if (Word(R, end) != KVFS_SNAPSHOT_MARK || Word(R, end + 4) != 1 || Word(R, end + 8) != total ||
      Word(R, end + 12) != 0 || Word(R, total - 4) != CheckWordOf(R->pStream, total - 4)) {
    return FALSE;
  }
  UINT32 nodeRecords = R->aulCount[0] + R->aulCount[1] + R->aulCount[2] + R->aulCount[3];
  UINT32 frontier = KVFS_SNAPSHOT_FRONTIER_HEAD_BYTES + KVFS_SNAPSHOT_FRONTIER_RECORD_BYTES * nodeRecords;
  if (Word(R, total) != KVFS_SNAPSHOT_MARK || Word(R, total + 4) != KVFS_SNAPSHOT_FRONTIER_SECTION ||
      Word(R, total + 8) != nodeRecords || !ReadUpTo(R, total + frontier + 4) ||
      Word(R, total + frontier) != CheckWordOf(R->pStream + total, frontier)) {
    return FALSE;
  }
  R->ulFlags = Word(R, total + 12);
  R->ulTotal = total;
  R->ulFrontier = total + KVFS_SNAPSHOT_FRONTIER_HEAD_BYTES;
  // The stream ends in the chain's last block.
  return R->ulLink == KVFS_SNAPSHOT_LAST_LINK;
}

static INT32 Claim(SNAPSHOT_READER *R, UINT32 Block, UINT8 How) {
  INT32 pos = kvfs_BlockPosition(R->pDev, Block);
  if (pos < 0 || R->pucClaim[pos] != CLAIM_NONE) return -1;
  R->pucClaim[pos] = How;
  R->pDev->pNodes[pos].ulBlockNum = Block;
  return pos;
}

// Copies the records into the nodes (in no list yet) and the frontier
// table; every block of the device must be named exactly once, the chain's
// blocks last in the erased section, in chain order.
static BOOLEAN StageRecords(SNAPSHOT_READER *R) {
  KVFS_DEVICE *dev = R->pDev;
  UINT32 frontier = R->ulFrontier;
  for (UINT32 s = 0; s < ERASED_SECTION; s++) {
    for (UINT32 i = 0; i < R->aulCount[s]; i++) {
      UINT32 at = R->aulOffset[s] + i * KVFS_SNAPSHOT_NODE_RECORD_BYTES;
      INT32 pos = Claim(R, Word(R, at), s == 4 ? CLAIM_BAD : CLAIM_USED);
      if (pos < 0) return FALSE;
      KVFS_BLOCK_NODE *node = &dev->pNodes[pos];
      node->ulFatherID = Word(R, at + 4);
      node->ulObjectID = Word(R, at + 8);
      node->ulSize = Word(R, at + 12);
      node->iHeaderPage = (INT32)Word(R, at + 20);
      node->ulEraseCount = Word(R, at + 24);
      node->ucType = KVFS_TYPE_NONE;
      if (node->iHeaderPage < -1 || node->iHeaderPage >= (INT32)KvfsDataPages(dev)) return FALSE;
      if (s == 4) {
        node->ulBadType = Word(R, at + 16);
        continue;
      }
      node->ucType = (UINT8)mSectionType[s];
      node->ulNameSum = Word(R, at + 16);
      UINT32 written = Word(R, frontier) & 0xFFFF;
      UINT32 voidFrom = Word(R, frontier + 4);
      if (written == 0 || written > KvfsDataPages(dev) || voidFrom > KvfsDataPages(dev) + 1) return FALSE;
      node->ucCompact = (Word(R, frontier) & KVFS_SNAPSHOT_FRONTIER_COMPACT) ? 1 : 0;
      node->usVoidFrom = (UINT16)voidFrom;
      dev->pFrontier[pos].usWritten = (UINT16)written;
      dev->pFrontier[pos].ulLastSeq = Word(R, frontier + 8);
      frontier += KVFS_SNAPSHOT_FRONTIER_RECORD_BYTES;
    }
  }
  UINT32 erased = R->aulCount[ERASED_SECTION];
  if (R->ulChainLength > erased) return FALSE;
  for (UINT32 i = 0; i < erased; i++) {
    UINT32 at = R->aulOffset[ERASED_SECTION] + i * KVFS_SNAPSHOT_ERASED_RECORD_BYTES;
    BOOLEAN chain = i >= erased - R->ulChainLength;
    if (chain && Word(R, at) != R->pulChain[i - (erased - R->ulChainLength)]) return FALSE;
    INT32 pos = Claim(R, Word(R, at), chain ? CLAIM_CHAIN : CLAIM_ERASED);
    if (pos < 0) return FALSE;
    dev->pNodes[pos].ulEraseCount = Word(R, at + 4);
    dev->pNodes[pos].iHeaderPage = -1;
  }
  return TRUE;  // the counts add up to the node count, so every block is named
}

static BOOLEAN TagIsErased(KVFS_DEVICE *Dev, UINT32 Block, UINT32 DataPage) {
  UINT8 tag[KVFS_TAG_SIZE];
  UINT32 flip = 0;
  return Dev->pOps->pfuncLoadPageSpare(Dev, Block, DataPage + 1, tag, &flip) == KVFS_OK && KvfsTagIsErased(tag);
}

// The staleness check (see the head of this file).
static BOOLEAN FlashUnchanged(SNAPSHOT_READER *R) {
  KVFS_DEVICE *dev = R->pDev;
  UINT8 tag[KVFS_TAG_SIZE];
  for (UINT32 pos = 0; pos < dev->ulNodeCount; pos++) {
    KVFS_BLOCK_NODE *node = &dev->pNodes[pos];
    if (R->pucClaim[pos] == CLAIM_ERASED && !TagIsErased(dev, node->ulBlockNum, 0)) return FALSE;
    if (R->pucClaim[pos] != CLAIM_USED) continue;
    CONST KVFS_BLOCK_FRONTIER *frontier = &dev->pFrontier[pos];
    UINT32 flip = 0;
    if (dev->pOps->pfuncLoadPageSpare(dev, node->ulBlockNum, frontier->usWritten, tag, &flip) != KVFS_OK ||
        KvfsTagIsErased(tag) || tag[KVFS_TAG_OFF_BAD] != 0xFF || tag[KVFS_TAG_OFF_TYPE] != node->ucType ||
        KvfsGet32(tag + KVFS_TAG_OFF_FATHER) != node->ulFatherID ||
        KvfsGet32(tag + KVFS_TAG_OFF_OBJECT) != node->ulObjectID ||
        KvfsGet32(tag + KVFS_TAG_OFF_SEQ) != frontier->ulLastSeq) {
      return FALSE;
    }
    if (frontier->usWritten < KvfsDataPages(dev) && !TagIsErased(dev, node->ulBlockNum, frontier->usWritten)) {
      return FALSE;
    }
  }
  return TRUE;
}

// Puts the staged nodes in their lists, in stream order (so hash chains,
// erased buckets and the bad list come back in the order they were saved).
static VOID BuildDevice(SNAPSHOT_READER *R, KVFS_BLOCK_NODE **ChainStart) {
  KVFS_DEVICE *dev = R->pDev;
  for (UINT32 s = 0; s < SECTIONS; s++) {
    UINT32 size = s == ERASED_SECTION ? KVFS_SNAPSHOT_ERASED_RECORD_BYTES : KVFS_SNAPSHOT_NODE_RECORD_BYTES;
    for (UINT32 i = 0; i < R->aulCount[s]; i++) {
      INT32 pos = kvfs_BlockPosition(dev, Word(R, R->aulOffset[s] + i * size));
      KVFS_BLOCK_NODE *node = &dev->pNodes[pos];
      switch (R->pucClaim[pos]) {
        case CLAIM_USED:
          kvfs_InsertToComEntry(dev, node, node->ucType);
          break;
        case CLAIM_BAD:
          node->ucWhere = KVFS_NODE_BAD;
          kvfs_InsertToHashList(dev, &dev->stBadList, node);
          break;
        case CLAIM_ERASED:
          PutErasedBlock(dev, node);
          break;
        default:
          node->ucWhere = KVFS_NODE_SNAPSHOT;
          node->ucType = KVFS_TYPE_NONE;
          if (node->ulBlockNum == R->pulChain[0]) *ChainStart = node;
          break;
      }
    }
  }
  dev->ulSeq = R->ulSeq;
  dev->ulBadChanged = (R->ulFlags & KVFS_SNAPSHOT_BAD_TABLE_STALE) ? 1 : 0;
}

UINT32 kvfs_SnapShotMount(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE **ChainStart) {
  UINT32 start = 0;
  if (Dev == NULL || Dev->pNodes == NULL || Dev->pFrontier == NULL || ChainStart == NULL || !FindStart(Dev, &start)) {
    return KVFS_MOUNT_SNAPSHOT_NONE;
  }
  UINT32 pds = KvfsPds(Dev);
  UINT32 nodes = Dev->ulNodeCount;
  SNAPSHOT_READER r;
  kvfs_MemSet(&r, sizeof(r), 0);
  r.pDev = Dev;
  // The longest stream a device of this size can have, frontier included.
  r.ulCapacity = KVFS_SNAPSHOT_FIXED_BYTES + KVFS_SNAPSHOT_NODE_RECORD_BYTES * nodes +
                 KVFS_SNAPSHOT_FRONTIER_HEAD_BYTES + KVFS_SNAPSHOT_FRONTIER_RECORD_BYTES * nodes + 4;
  r.pStream = (UINT8 *)kvfs_Malloc(Dev, r.ulCapacity);
  r.pPage = (UINT8 *)kvfs_Malloc(Dev, pds + KVFS_TAG_SIZE);
  r.pulChain = (UINT32 *)kvfs_Malloc(Dev, nodes * sizeof(UINT32));
  r.pucClaim = (UINT8 *)kvfs_Malloc(Dev, nodes);
  UINT32 outcome = KVFS_MOUNT_SNAPSHOT_DAMAGED;
  if (r.pStream != NULL && r.pPage != NULL && r.pulChain != NULL && r.pucClaim != NULL) {
    kvfs_MemSet(r.pucClaim, nodes, CLAIM_NONE);
    r.ulBlock = start;
    r.pulChain[r.ulChainLength++] = start;
    if (ParseStream(&r) && StageRecords(&r)) {
      outcome = FlashUnchanged(&r) ? KVFS_MOUNT_SNAPSHOT_USED : KVFS_MOUNT_SNAPSHOT_STALE;
    }
  }
  if (outcome == KVFS_MOUNT_SNAPSHOT_USED) {
    BuildDevice(&r, ChainStart);
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_SnapShotMount]:mounted from the snapshot in %d blocks from block %d\n",
             r.ulChainLength, start, 3, 4);
  } else {
    // The scan starts from untouched nodes.
    kvfs_MemSet(Dev->pNodes, nodes * sizeof(KVFS_BLOCK_NODE), 0);
    kvfs_MemSet(Dev->pFrontier, nodes * sizeof(KVFS_BLOCK_FRONTIER), 0);
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_SnapShotMount]:snapshot at block %d not used (%d): scanning\n", start, outcome,
             3, 4);
  }
  kvfs_Free(Dev, r.pStream);
  kvfs_Free(Dev, r.pPage);
  kvfs_Free(Dev, r.pulChain);
  kvfs_Free(Dev, r.pucClaim);
  return outcome;
}
