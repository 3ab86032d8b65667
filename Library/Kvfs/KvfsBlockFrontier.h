// Per block of a device: how many data pages have been programmed since its
// last erase and the sequence number in the tag of the last one. The page
// layer keeps it as it programs and erases; the mount's scan fills it.
// The snapshot records it for the blocks in use, so that the mount from a
// snapshot can check cheaply that nothing was written after the save
// (KvfsSnapShotMount.cpp).
#ifndef KVFS_BLOCK_FRONTIER_H_
#define KVFS_BLOCK_FRONTIER_H_

#include "KvfsLayout.h"

typedef struct KVFS_BLOCK_FRONTIER {
  UINT16 usWritten;   // data pages programmed (the next one is data page usWritten)
  UINT16 usReserved;
  UINT32 ulLastSeq;   // sequence number of data page usWritten - 1
} KVFS_BLOCK_FRONTIER;

// The entry of a block, or NULL when the block is outside the device or
// the table is not allocated.
KVFS_BLOCK_FRONTIER *kvfs_Frontier(KVFS_DEVICE *Dev, UINT32 Block);
// A program of page index Page (0 is the erase record) with this tag.
VOID kvfs_FrontierNoteProgram(KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page, CONST UINT8 *Tag);
VOID kvfs_FrontierNoteErase(KVFS_DEVICE *Dev, UINT32 Block);

#endif  // KVFS_BLOCK_FRONTIER_H_
