#include "package/InflateArena.h"
#include "package/UnzipMethods.h"
#include "package/ZlibAdapter.h"

#define INFLATE_LEAD_BYTE 8u

static VOID *ArenaAlloc(VOID *Opaque, UINT32 Items, UINT32 Size) { return InflateArenaAlloc(Items, Size); }

static VOID ArenaFree(VOID *Opaque, VOID *Address) { InflateArenaFree(Address); }

// zlib's fixed Huffman tables are compiled into the library, so there is no
// cache to clear between attempts; its state and window come from the
// arena, which every attempt starts empty, whatever the last one left.
UINT32 UnzipInflate(CONST UINT8 *pSrc, UINT32 ulSrcLen, UINT8 *pDst, UINT32 ulMaxLen, UINT32 *pulOutLen) {
  InflateArenaReset();
  if (ulSrcLen < 1 || pSrc[0] != INFLATE_LEAD_BYTE) return UNZIP_METHOD_FAILED;
  CONST ZLIB_ALLOCATOR Allocator = {ArenaAlloc, ArenaFree, NULL};
  UINT32 ulProduced = 0;
  // The whole stream, trailer included, and no more room than the caller
  // has: a body cut short or expanding past the maximum fails.
  if (!ZlibInflateStream(pSrc + 1, ulSrcLen - 1, pDst, ulMaxLen, &Allocator, &ulProduced)) {
    return UNZIP_METHOD_FAILED;
  }
  *pulOutLen = ulProduced;
  return UNZIP_METHOD_OK;
}
