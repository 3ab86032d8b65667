// The fixed memory zlib's inflate allocates from: one static arena with a
// bump pointer, so expanding an image needs no pool memory.
#ifndef BOOTUPCC_INFLATE_ARENA_H_
#define BOOTUPCC_INFLATE_ARENA_H_

#include <Uefi/UefiBaseType.h>

#define INFLATE_ARENA_SIZE 100000u
// Bookkeeping in front of every block: the offset of the block below and
// the block's end with its free bit.
#define INFLATE_ARENA_BLOCK_HEADER 8u

// Empties the arena; every earlier block is gone.
VOID InflateArenaReset(VOID);

// Items x Size bytes, rounded up to the pointer size, or NULL when the
// block would end at or beyond the end of the arena.
VOID *InflateArenaAlloc(UINT32 Items, UINT32 Size);

// Marks the block free, then pulls the bump pointer back over every free
// block at the top. NULL and addresses outside the arena are ignored.
VOID InflateArenaFree(VOID *Address);

// Bytes in use up to the bump pointer, bookkeeping included.
UINT32 InflateArenaUsed(VOID);

#endif  // BOOTUPCC_INFLATE_ARENA_H_
