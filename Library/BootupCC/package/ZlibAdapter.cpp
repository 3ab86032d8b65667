// The only firmware source compiled with zlib's headers (see
// cmake/ThirdParty.cmake): zlib.h needs the C library's headers, which
// every other firmware file is built without. Nothing of the C library is
// called from here; memory comes only from the caller's allocator.
#include <zlib.h>

#include "package/ZlibAdapter.h"

#define ZLIB_WINDOW_BITS 15  // 32 KiB window, zlib wrapper

static voidpf ZlibAlloc(voidpf Opaque, uInt Items, uInt Size) {
  CONST ZLIB_ALLOCATOR *Allocator = (CONST ZLIB_ALLOCATOR *)Opaque;
  return Allocator->Alloc(Allocator->Opaque, Items, Size);
}

static void ZlibFree(voidpf Opaque, voidpf Address) {
  CONST ZLIB_ALLOCATOR *Allocator = (CONST ZLIB_ALLOCATOR *)Opaque;
  Allocator->Free(Allocator->Opaque, Address);
}

BOOLEAN ZlibInflateStream(CONST UINT8 *Input, UINT32 InputLength, UINT8 *Output, UINT32 OutputLimit,
                          CONST ZLIB_ALLOCATOR *Allocator, UINT32 *Produced) {
  z_stream Stream = {};
  Stream.next_in = (Bytef *)Input;
  Stream.avail_in = InputLength;
  Stream.next_out = Output;
  Stream.avail_out = OutputLimit;
  Stream.zalloc = ZlibAlloc;
  Stream.zfree = ZlibFree;
  Stream.opaque = (voidpf)Allocator;
  *Produced = 0;
  if (inflateInit2(&Stream, ZLIB_WINDOW_BITS) != Z_OK) return FALSE;
  // The whole stream and the whole room in one call: only Z_STREAM_END
  // means the data ended and its Adler-32 matched. Z_OK or Z_BUF_ERROR
  // mean the input ran out (a cut body) or the output limit was reached
  // (a body that expands beyond it).
  int Result = inflate(&Stream, Z_NO_FLUSH);
  *Produced = (UINT32)Stream.total_out;
  int EndResult = inflateEnd(&Stream);
  return Result == Z_STREAM_END && EndResult == Z_OK;
}
