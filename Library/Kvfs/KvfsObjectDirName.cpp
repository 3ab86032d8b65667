// Directory name records: every directory node may carry its name (so its
// header can be rebuilt), kept in slabs of 32-, 64- and 256-byte slots.
// Chunks of 32 slots are taken as needed, at most 100 per size; a chunk
// other than the first of its size goes back once all its slots are free.
#include "KvfsObject.h"

#define KVFS_SLAB_SIZES 3
// Each of the 32 slots has one bit in the chunk's 32-bit ulFreeMap, so this count cannot grow past
// 32 without widening that map.
#define KVFS_SLOTS_PER_CHUNK 32
#define KVFS_MAX_CHUNKS 100
// A map with all 32 bits set marks a chunk with no slot in use; PutSlot compares against it to
// decide when a chunk can be freed.
#define KVFS_ALL_FREE 0xFFFFFFFFu

// The header is followed directly by the slots: aucSlots is declared with one byte, but ChunkBytes
// allocates room for all 32 slots of the chunk's size.
typedef struct KVFS_NAME_CHUNK {
  UINT32 ulFreeMap;  // bit set: slot free
  struct KVFS_NAME_CHUNK *pNext;
  UINT8 aucSlots[1];  // KVFS_SLOTS_PER_CHUNK slots of the chunk's size
} KVFS_NAME_CHUNK;

static CONST UINT32 mSlotSizes[KVFS_SLAB_SIZES] = {32, 64, 256};

// The limits leave a byte for the NUL that kvfs_UpdateDirNameBuffer stores at Name[Length]. A
// 31-byte name fits a 32-byte slot, 40 bytes go to class 1 (64) and 200 bytes to class 2 (256).
static UINT32 SizeClass(UINT32 Length) { return Length <= 31 ? 0 : (Length <= 63 ? 1 : 2); }

static UINTN ChunkBytes(UINT32 Class) {
  // The 1 subtracted is the byte of aucSlots already counted in sizeof. For class 1 that is the
  // header plus 64 * 32 = 2048 slot bytes.
  return sizeof(KVFS_NAME_CHUNK) - 1 + (UINTN)mSlotSizes[Class] * KVFS_SLOTS_PER_CHUNK;
}

// The walk goes through a pointer to each link, so when no chunk has a free bit, link already
// addresses the tail's pNext and the new chunk is appended there. The lowest free bit of the first
// chunk that has one is taken.
static VOID *TakeSlot(KVFS_DEVICE *Dev, UINT32 Class) {
  KVFS_NAME_CHUNK **link = (KVFS_NAME_CHUNK **)&Dev->apNameSlab[Class];
  UINT32 chunks = 0;
  for (; *link != NULL; link = &(*link)->pNext, chunks++) {
    KVFS_NAME_CHUNK *chunk = *link;
    if (chunk->ulFreeMap == 0) continue;
    for (UINT32 s = 0; s < KVFS_SLOTS_PER_CHUNK; s++) {
      if (chunk->ulFreeMap & (1u << s)) {
        chunk->ulFreeMap &= ~(1u << s);
        return chunk->aucSlots + s * mSlotSizes[Class];
      }
    }
  }
  // chunks counts every chunk walked, so each size holds at most 100 * 32 = 3200 names; past that
  // the caller gets NULL.
  if (chunks >= KVFS_MAX_CHUNKS) return NULL;
  KVFS_NAME_CHUNK *chunk = (KVFS_NAME_CHUNK *)kvfs_Malloc(Dev, ChunkBytes(Class));
  if (chunk == NULL) return NULL;
  // The new chunk hands out slot 0 at once, so its map starts with every bit set except bit 0.
  chunk->ulFreeMap = KVFS_ALL_FREE & ~1u;
  chunk->pNext = NULL;
  *link = chunk;
  return chunk->aucSlots;
}

// Gives a slot back; returns FALSE when the record is not in any slab.
static BOOLEAN PutSlot(KVFS_DEVICE *Dev, VOID *Record) {
  for (UINT32 c = 0; c < KVFS_SLAB_SIZES; c++) {
    KVFS_NAME_CHUNK **link = (KVFS_NAME_CHUNK **)&Dev->apNameSlab[c];
    BOOLEAN first = TRUE;
    for (; *link != NULL; link = &(*link)->pNext, first = FALSE) {
      KVFS_NAME_CHUNK *chunk = *link;
      UINT8 *p = (UINT8 *)Record;
      // The chunk is found by address range. Dividing by the slot size truncates, so a pointer
      // anywhere inside a slot frees that slot.
      if (p < chunk->aucSlots || p >= chunk->aucSlots + mSlotSizes[c] * KVFS_SLOTS_PER_CHUNK) continue;
      UINT32 slot = (UINT32)(p - chunk->aucSlots) / mSlotSizes[c];
      chunk->ulFreeMap |= 1u << slot;
      // The head chunk of each size (first) stays even when empty. A later chunk whose map becomes
      // all ones is unlinked through link and freed.
      if (!first && chunk->ulFreeMap == KVFS_ALL_FREE) {
        *link = chunk->pNext;
        kvfs_Free(Dev, chunk);
      }
      return TRUE;
    }
  }
  return FALSE;
}

// KVFS_SLAB_SIZES is returned for a record in no slab. It never equals a valid class, so the
// caller takes a fresh slot.
static UINT32 SlotClassOf(KVFS_DEVICE *Dev, VOID *Record) {
  for (UINT32 c = 0; c < KVFS_SLAB_SIZES; c++) {
    for (KVFS_NAME_CHUNK *chunk = (KVFS_NAME_CHUNK *)Dev->apNameSlab[c]; chunk != NULL; chunk = chunk->pNext) {
      UINT8 *p = (UINT8 *)Record;
      if (p >= chunk->aucSlots && p < chunk->aucSlots + mSlotSizes[c] * KVFS_SLOTS_PER_CHUNK) return c;
    }
  }
  return KVFS_SLAB_SIZES;
}

KVFS_STATUS kvfs_UpdateDirNameBuffer(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, CONST CHAR8 *Name, UINT32 Length) {
  if (Dev == NULL || Node == NULL) return KVFS_ERR_PARAM;
  // A zero length frees the node's record and clears its flag. DropNode relies on this when a
  // directory goes away.
  if (Length == 0) {
    if (Node->pNameRec != NULL) PutSlot(Dev, Node->pNameRec);
    Node->pNameRec = NULL;
    Node->ulNameRecFlag = 0;
    return KVFS_OK;
  }
  if (Length > KVFS_NAME_MAX || Name == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_UpdateDirNameBuffer]:length of dir is >256 ?", 1, 2, 3, 4);
    return KVFS_FAIL;
  }
  UINT32 want = SizeClass(Length);
  // A record of the right class is reused in place. A record of another class is given back before
  // a new slot is taken; if that take fails, the node is left with no record and a cleared flag.
  if (Node->pNameRec == NULL) {
    Node->pNameRec = TakeSlot(Dev, want);
    if (Node->pNameRec == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_UpdateDirNameBuffer]:can't get a buffer for node?", 1, 2, 3, 4);
      Node->ulNameRecFlag = 0;
      return KVFS_ERR_NO_MEMORY;
    }
  } else if (SlotClassOf(Dev, Node->pNameRec) != want) {
    PutSlot(Dev, Node->pNameRec);
    Node->pNameRec = TakeSlot(Dev, want);
    if (Node->pNameRec == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_UpdateDirNameBuffer]:can't get a buffer for node,length is %d?", Length, 2, 3,
               4);
      Node->ulNameRecFlag = 0;
      return KVFS_ERR_NO_MEMORY;
    }
  }
  // The whole slot is cleared before the copy, so no bytes of an earlier, longer name remain after
  // the terminating NUL.
  kvfs_MemSet(Node->pNameRec, mSlotSizes[want], 0);
  kvfs_MemCpy(Node->pNameRec, Name, Length);
  ((CHAR8 *)Node->pNameRec)[Length] = 0;
  Node->ulNameRecFlag = 1;
  return KVFS_OK;
}

// Every node's pointer is cleared before the chunks are freed, so no node keeps an address inside
// freed memory. Head chunks are freed too, unlike in PutSlot.
VOID kvfs_FreeDirNameSlabs(KVFS_DEVICE *Dev) {
  if (Dev == NULL) return;
  for (UINT32 i = 0; Dev->pNodes != NULL && i < Dev->ulNodeCount; i++) {
    Dev->pNodes[i].pNameRec = NULL;
    Dev->pNodes[i].ulNameRecFlag = 0;
  }
  for (UINT32 c = 0; c < KVFS_SLAB_SIZES; c++) {
    KVFS_NAME_CHUNK *chunk = (KVFS_NAME_CHUNK *)Dev->apNameSlab[c];
    while (chunk != NULL) {
      KVFS_NAME_CHUNK *next = chunk->pNext;
      kvfs_Free(Dev, chunk);
      chunk = next;
    }
    Dev->apNameSlab[c] = NULL;
  }
}

// Counts the clear bits of every chunk. For example, one chunk with three slots taken gives 3.
UINT32 kvfs_DirNameSlotsInUse(KVFS_DEVICE *Dev) {
  UINT32 count = 0;
  for (UINT32 c = 0; Dev != NULL && c < KVFS_SLAB_SIZES; c++) {
    for (KVFS_NAME_CHUNK *chunk = (KVFS_NAME_CHUNK *)Dev->apNameSlab[c]; chunk != NULL; chunk = chunk->pNext) {
      for (UINT32 s = 0; s < KVFS_SLOTS_PER_CHUNK; s++) count += (chunk->ulFreeMap & (1u << s)) ? 0 : 1;
    }
  }
  return count;
}

// Counts whole chunks whether or not their slots are in use, so the result is the memory the slabs
// hold.
UINTN kvfs_DirNameSlabBytes(KVFS_DEVICE *Dev) {
  UINTN bytes = 0;
  for (UINT32 c = 0; Dev != NULL && c < KVFS_SLAB_SIZES; c++) {
    for (KVFS_NAME_CHUNK *chunk = (KVFS_NAME_CHUNK *)Dev->apNameSlab[c]; chunk != NULL; chunk = chunk->pNext) {
      bytes += ChunkBytes(c);
    }
  }
  return bytes;
}
