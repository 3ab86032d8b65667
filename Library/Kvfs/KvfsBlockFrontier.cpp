// Programmed-page frontier of every block (see KvfsBlockFrontier.h).
#include "KvfsBlockFrontier.h"

KVFS_BLOCK_FRONTIER *kvfs_Frontier(KVFS_DEVICE *Dev, UINT32 Block) {
  if (Dev == NULL || Dev->pFrontier == NULL) return NULL;
  INT32 pos = kvfs_BlockPosition(Dev, Block);
  return pos < 0 || (UINT32)pos >= Dev->ulNodeCount ? NULL : &Dev->pFrontier[pos];
}

VOID kvfs_FrontierNoteProgram(KVFS_DEVICE *Dev, UINT32 Block, UINT32 Page, CONST UINT8 *Tag) {
  KVFS_BLOCK_FRONTIER *frontier = kvfs_Frontier(Dev, Block);
  if (frontier == NULL || Page == 0) return;
  // Pages are programmed in order; a failed program counts too, since the
  // page may hold part of what was sent.
  if (Page > frontier->usWritten) {
    frontier->usWritten = (UINT16)Page;
    frontier->ulLastSeq = KvfsGet32(Tag + KVFS_TAG_OFF_SEQ);
  }
}

VOID kvfs_FrontierNoteErase(KVFS_DEVICE *Dev, UINT32 Block) {
  KVFS_BLOCK_FRONTIER *frontier = kvfs_Frontier(Dev, Block);
  if (frontier == NULL) return;
  frontier->usWritten = 0;
  frontier->ulLastSeq = 0;
}
