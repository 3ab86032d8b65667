#include <Library/UefiBootServicesTableLib.h>

#include "package/LzmaAdapter.h"
#include "package/UnzipMethods.h"

#define LZMA_HEADER_SIZE 13u
#define LZMA_PROPERTIES_LIMIT 225u  // (pb 4 x 5 + lp 4) x 9 + lc 8 is the largest
#define LZMA_SMALLEST_WINDOW 4096u

static UINT32 ReadLe32(CONST UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

// The decoder's probabilities and window come from the boot-services pool.
static VOID *PoolAlloc(VOID *Opaque, UINTN Size) {
  VOID *Buffer = NULL;
  if (gBS->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) return NULL;
  return Buffer;
}

static VOID PoolFree(VOID *Opaque, VOID *Address) { gBS->FreePool(Address); }

UINT32 UnzipLzmaDecode(CONST UINT8 *pSrc, UINT32 ulSrcLen, UINT8 *pDst, UINT32 ulMaxLen, UINT32 *pulOutLen) {
  // A body too short for its header has no size to read.
  if (ulSrcLen < LZMA_HEADER_SIZE) return UNZIP_METHOD_FAILED;
  UINT32 ulSizeLow = ReadLe32(pSrc + 5);
  UINT32 ulSizeHigh = ReadLe32(pSrc + 9);
  // All 0xFF is "size unknown", which the high word already refuses.
  if (ulSizeHigh != 0) return UNZIP_METHOD_FAILED;
  if (ulSizeLow > ulMaxLen) return UNZIP_LZMA_TOO_LARGE;

  UINT32 ucProperties = pSrc[0];
  if (ucProperties >= LZMA_PROPERTIES_LIMIT) return UNZIP_METHOD_FAILED;
  LZMA_STREAM_PROPERTIES Properties;
  Properties.Pb = ucProperties / 45;
  Properties.Lp = (ucProperties % 45) / 9;
  Properties.Lc = ucProperties % 9;
  // The window never needs to be larger than the output: a stored
  // dictionary size beyond it would only cost memory.
  UINT32 ulWindow = ReadLe32(pSrc + 1);
  if (ulWindow > ulSizeLow) ulWindow = ulSizeLow;
  if (ulWindow < LZMA_SMALLEST_WINDOW) ulWindow = LZMA_SMALLEST_WINDOW;
  Properties.DictionarySize = ulWindow;

  CONST LZMA_ALLOCATOR Allocator = {PoolAlloc, PoolFree, NULL};
  UINT32 ulProduced = 0;
  if (!LzmaDecodeStream(pSrc + LZMA_HEADER_SIZE, ulSrcLen - LZMA_HEADER_SIZE, &Properties, pDst, ulSizeLow,
                        &Allocator, &ulProduced)) {
    return UNZIP_LZMA_DECODE_ERROR;
  }
  *pulOutLen = ulProduced;
  return UNZIP_METHOD_OK;
}
