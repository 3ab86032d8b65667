// The firmware's one way into zlib. Only ZlibAdapter.cpp sees zlib's
// headers; the rest of the firmware calls this in its own types.
#ifndef BOOTUPCC_ZLIB_ADAPTER_H_
#define BOOTUPCC_ZLIB_ADAPTER_H_

#include <Uefi/UefiBaseType.h>

// Where zlib takes its memory from: Alloc(Opaque, Items, Size) returns
// Items x Size bytes or NULL; Free(Opaque, Address) gives a block back.
typedef struct {
  VOID *(*Alloc)(VOID *Opaque, UINT32 Items, UINT32 Size);
  VOID (*Free)(VOID *Opaque, VOID *Address);
  VOID *Opaque;
} ZLIB_ALLOCATOR;

// Inflates the zlib stream (RFC 1950: header, deflate data, Adler-32
// trailer) of InputLength bytes at Input into Output, writing at most
// OutputLimit bytes, in one call of inflate. TRUE only when the stream
// ended with a matching trailer inside the limit and the stream was
// released; *Produced is the number of bytes written either way.
BOOLEAN ZlibInflateStream(CONST UINT8 *Input, UINT32 InputLength, UINT8 *Output, UINT32 OutputLimit,
                          CONST ZLIB_ALLOCATOR *Allocator, UINT32 *Produced);

#endif  // BOOTUPCC_ZLIB_ADAPTER_H_
