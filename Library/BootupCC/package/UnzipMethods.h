// The three expansion methods behind bUnzipPlus. Each expands the body of
// SrcLen bytes at pSrc into pDst, writing no byte at or beyond ulMaxLen,
// and returns UNZIP_METHOD_OK with the expanded length in *pulOutLen or a
// failure of its own. A failure may leave part of the output written.
#ifndef BOOTUPCC_UNZIP_METHODS_H_
#define BOOTUPCC_UNZIP_METHODS_H_

#include <Uefi/UefiBaseType.h>

#define UNZIP_METHOD_OK 0u
#define UNZIP_METHOD_FAILED 1u  // layout not recognised, or the data is corrupt or too long

// The LZMA method's failures besides UNZIP_METHOD_FAILED (a size that is
// unknown or above 4 GiB, a properties byte of 225 or more).
#define UNZIP_LZMA_TOO_LARGE 2u     // the stored size exceeds the maximum
#define UNZIP_LZMA_DECODE_ERROR 3u  // the decoder refused the stream

// Byte 8, then a zlib stream.
UINT32 UnzipInflate(CONST UINT8 *pSrc, UINT32 ulSrcLen, UINT8 *pDst, UINT32 ulMaxLen, UINT32 *pulOutLen);

// The ".Z" layout: 0x1F 0x9D, a flags byte, then LZW codes.
UINT32 UnzipDecompress(CONST UINT8 *pSrc, UINT32 ulSrcLen, UINT8 *pDst, UINT32 ulMaxLen, UINT32 *pulOutLen);

// LZMA "alone": properties byte, dictionary size (LE32), uncompressed size
// (LE64), then the range-coded stream.
UINT32 UnzipLzmaDecode(CONST UINT8 *pSrc, UINT32 ulSrcLen, UINT8 *pDst, UINT32 ulMaxLen, UINT32 *pulOutLen);

#endif  // BOOTUPCC_UNZIP_METHODS_H_
