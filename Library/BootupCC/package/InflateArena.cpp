#include "package/InflateArena.h"

#define ARENA_NO_BLOCK 0xFFFFFFFFu
#define ARENA_FREE_BIT 0x80000000u

typedef struct {
  UINT32 Below;       // offset of the block below, or ARENA_NO_BLOCK
  UINT32 EndAndFree;  // offset just past the block, ARENA_FREE_BIT when freed
} INFLATE_ARENA_BLOCK;

// 8-byte aligned storage. Blocks are rounded to the pointer size (4 bytes
// on the board), so zlib's structures are aligned on a 64-bit host too.
static UINT64 mArena[INFLATE_ARENA_SIZE / sizeof(UINT64)];
static UINT32 mTop = 0;                    // the bump pointer
static UINT32 mTopBlock = ARENA_NO_BLOCK;  // the highest block

static INFLATE_ARENA_BLOCK *BlockAt(UINT32 Offset) { return (INFLATE_ARENA_BLOCK *)((UINT8 *)mArena + Offset); }

VOID InflateArenaReset(VOID) {
  mTop = 0;
  mTopBlock = ARENA_NO_BLOCK;
}

VOID *InflateArenaAlloc(UINT32 Items, UINT32 Size) {
  CONST UINT64 Granule = sizeof(VOID *);
  UINT64 Bytes = ((UINT64)Items * Size + Granule - 1) / Granule * Granule;
  UINT64 End = (UINT64)mTop + INFLATE_ARENA_BLOCK_HEADER + Bytes;
  if (End >= INFLATE_ARENA_SIZE) return NULL;
  INFLATE_ARENA_BLOCK *Block = BlockAt(mTop);
  Block->Below = mTopBlock;
  Block->EndAndFree = (UINT32)End;
  mTopBlock = mTop;
  mTop = (UINT32)End;
  return (UINT8 *)Block + INFLATE_ARENA_BLOCK_HEADER;
}

VOID InflateArenaFree(VOID *Address) {
  UINT8 *Base = (UINT8 *)mArena;
  if ((UINT8 *)Address < Base + INFLATE_ARENA_BLOCK_HEADER || (UINT8 *)Address >= Base + mTop) return;
  UINT32 Offset = (UINT32)((UINT8 *)Address - Base) - INFLATE_ARENA_BLOCK_HEADER;
  BlockAt(Offset)->EndAndFree |= ARENA_FREE_BIT;
  while (mTopBlock != ARENA_NO_BLOCK && (BlockAt(mTopBlock)->EndAndFree & ARENA_FREE_BIT) != 0) {
    mTop = mTopBlock;
    mTopBlock = BlockAt(mTopBlock)->Below;
  }
}

UINT32 InflateArenaUsed(VOID) { return mTop; }
