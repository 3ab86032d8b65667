// The decompression front end: expands a compressed package body from one
// memory buffer into another, by the method the caller names or, when that
// fails or none is named, by whichever of the three reads the body.
#ifndef BOOTUPCC_UNZIP_H_
#define BOOTUPCC_UNZIP_H_

#include <Uefi/UefiBaseType.h>

#define UNZIP_METHOD_INFLATE 1u     // byte 8, then a zlib stream
#define UNZIP_METHOD_DECOMPRESS 2u  // the ".Z" LZW layout
#define UNZIP_METHOD_LZMA 3u        // LZMA "alone"
// Any other number means: detect.

// Expands ulSrcLen bytes at pSrc to pDst, writing nothing at or beyond
// pDst + ulMaxLen. Returns 1 with the expanded length in *pulDstLen, or 0
// (the destination may hold part of a failed attempt). Prints the method
// used, the length and the elapsed milliseconds. Not re-entrant: the
// methods keep their working tables in static storage.
UINT32 bUnzipPlus(UINT32 ulSrcLen, CONST UINT8 *pSrc, UINT8 *pDst, UINT32 *pulDstLen, UINT32 ulMaxLen,
                  UINT32 ulMethod);

#endif  // BOOTUPCC_UNZIP_H_
