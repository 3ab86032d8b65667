// The only firmware source compiled with liblzma's headers (see
// cmake/ThirdParty.cmake): lzma.h needs the C library's headers, which
// every other firmware file is built without. Nothing of the C library is
// called from here; memory comes only from the caller's allocator.
#include <lzma.h>

#include "package/LzmaAdapter.h"

static void *LzmaAlloc(void *Opaque, size_t Items, size_t Size) {
  CONST LZMA_ALLOCATOR *Allocator = (CONST LZMA_ALLOCATOR *)Opaque;
  if (Size != 0 && Items > (size_t)-1 / Size) return NULL;
  return Allocator->Alloc(Allocator->Opaque, Items * Size);
}

static void LzmaFree(void *Opaque, void *Address) {
  CONST LZMA_ALLOCATOR *Allocator = (CONST LZMA_ALLOCATOR *)Opaque;
  if (Address != NULL) Allocator->Free(Allocator->Opaque, Address);
}

BOOLEAN LzmaDecodeStream(CONST UINT8 *Input, UINT32 InputLength, CONST LZMA_STREAM_PROPERTIES *Properties,
                         UINT8 *Output, UINT32 OutputLength, CONST LZMA_ALLOCATOR *Allocator, UINT32 *Produced) {
  *Produced = 0;
  lzma_options_lzma Options = {};
  Options.dict_size = Properties->DictionarySize;
  Options.lc = Properties->Lc;
  Options.lp = Properties->Lp;
  Options.pb = Properties->Pb;
  // The size is known, so the decoder stops at it; streams written with an
  // end marker as well are accepted.
  Options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  Options.ext_size_low = OutputLength;
  Options.ext_size_high = 0;
  lzma_filter Filters[2] = {{LZMA_FILTER_LZMA1EXT, &Options}, {LZMA_VLI_UNKNOWN, NULL}};

  lzma_allocator LzmaAllocator = {LzmaAlloc, LzmaFree, (void *)Allocator};
  lzma_stream Stream = LZMA_STREAM_INIT;
  Stream.allocator = &LzmaAllocator;
  if (lzma_raw_decoder(&Stream, Filters) != LZMA_OK) return FALSE;

  Stream.next_in = Input;
  Stream.avail_in = InputLength;
  Stream.next_out = Output;
  Stream.avail_out = OutputLength;
  lzma_ret Result = LZMA_OK;
  while (Result == LZMA_OK) {
    size_t InBefore = Stream.avail_in;
    size_t OutBefore = Stream.avail_out;
    Result = lzma_code(&Stream, LZMA_FINISH);
    // Input used up short of the size: the body was cut.
    if (Result == LZMA_OK && Stream.avail_in == InBefore && Stream.avail_out == OutBefore) break;
  }
  *Produced = (UINT32)Stream.total_out;
  BOOLEAN Complete = Result == LZMA_STREAM_END && Stream.total_out == OutputLength;
  lzma_end(&Stream);
  return Complete;
}
