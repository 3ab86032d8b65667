// The firmware's one way into liblzma. Only LzmaAdapter.cpp sees
// liblzma's headers; the rest of the firmware calls this in its own types.
#ifndef BOOTUPCC_LZMA_ADAPTER_H_
#define BOOTUPCC_LZMA_ADAPTER_H_

#include <Uefi/UefiBaseType.h>

// Where the decoder takes its memory from (its probabilities and window).
typedef struct {
  VOID *(*Alloc)(VOID *Opaque, UINTN Size);
  VOID (*Free)(VOID *Opaque, VOID *Address);
  VOID *Opaque;
} LZMA_ALLOCATOR;

typedef struct {
  UINT32 Lc;
  UINT32 Lp;
  UINT32 Pb;
  UINT32 DictionarySize;  // the decoder's window
} LZMA_STREAM_PROPERTIES;

// Decodes the range-coded LZMA stream of InputLength bytes at Input into
// exactly OutputLength bytes at Output; an end marker right after them is
// allowed. TRUE when all OutputLength bytes were decoded; *Produced is the
// number of bytes written either way. Combinations the decoder does not
// support (lc + lp above 4) fail.
BOOLEAN LzmaDecodeStream(CONST UINT8 *Input, UINT32 InputLength, CONST LZMA_STREAM_PROPERTIES *Properties,
                         UINT8 *Output, UINT32 OutputLength, CONST LZMA_ALLOCATOR *Allocator, UINT32 *Produced);

#endif  // BOOTUPCC_LZMA_ADAPTER_H_
