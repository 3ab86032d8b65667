/*
 * Expands a compressed body by the method the caller names, timing the work with the 64-bit timer
 * count. If the named method fails, or the number names no method, inflate, decompress and LZMA
 * are tried in that fixed order, and the first to succeed sets *pulDstLen and returns 1. Because
 * later attempts write over earlier ones, pDst holds only the last attempt's output. A named
 * method that fails is tried again during detection.
 */
#include "package/Unzip.h"

#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>

#include "package/UnzipMethods.h"

#define TIMER_MILLISECONDS_PER_SECOND 1000u

UINT32 bUnzipPlus(UINT32 ulSrcLen, CONST UINT8 *pSrc, UINT8 *pDst, UINT32 *pulDstLen, UINT32 ulMaxLen,
                  UINT32 ulMethod) {
  // The tick rate is forced to at least 1, so the elapsed-time figure is never computed with a
  // zero rate.
  UINT32 ulTicksPerMs = TimerTicksPerUnit(TIMER_MILLISECONDS_PER_SECOND);
  if (ulTicksPerMs == 0) ulTicksPerMs = 1;
  // An empty source is refused before any method runs, and *pulDstLen is left untouched.
  if (pSrc == NULL || pDst == NULL || pulDstLen == NULL || ulSrcLen == 0) {
    DebugPrint(DEBUG_ERROR, "<bUnzipPlus> Fatal error, input parameter error in bUnzipPlus\n");
    return 0;
  }

  // The whole 64-bit count: an expansion may outlast a wrap of the low word.
  UINT64 ullStart = TimerReadCounter64();
  UINT32 ulLength = 0;
  // On failure, each case breaks into detection rather than returning 0.
  switch (ulMethod) {
    case UNZIP_METHOD_INFLATE:
      if (UnzipInflate(pSrc, ulSrcLen, pDst, ulMaxLen, &ulLength) == UNZIP_METHOD_OK) {
        DebugPrint(DEBUG_ERROR, "<bUnzipPlus> tool: inflate, inflate 0x%x bytes, used 0x%x (ms)\n", ulLength,
                   TimerElapsedUnits(ullStart, TimerReadCounter64(), ulTicksPerMs));
        *pulDstLen = ulLength;
        return 1;
      }
      break;
    case UNZIP_METHOD_DECOMPRESS:
      if (UnzipDecompress(pSrc, ulSrcLen, pDst, ulMaxLen, &ulLength) == UNZIP_METHOD_OK) {
        DebugPrint(DEBUG_ERROR, "<bUnzipPlus> tool: decompress, unzipped  0x%x bytes, used 0x%x (ms)\n", ulLength,
                   TimerElapsedUnits(ullStart, TimerReadCounter64(), ulTicksPerMs));
        *pulDstLen = ulLength;
        return 1;
      }
      break;
    case UNZIP_METHOD_LZMA:
      if (UnzipLzmaDecode(pSrc, ulSrcLen, pDst, ulMaxLen, &ulLength) == UNZIP_METHOD_OK) {
        DebugPrint(DEBUG_ERROR, "<bUnzipPlus> tool: lzmadecode, decode 0x%x bytes, used 0x%x (ms)\n", ulLength,
                   TimerElapsedUnits(ullStart, TimerReadCounter64(), ulTicksPerMs));
        *pulDstLen = ulLength;
        return 1;
      }
      break;
    default:
      break;
  }

  // Detect: a body the named method cannot read is still expanded when
  // another method can. The first two methods look at their leading bytes
  // first, so a wrong one fails at once.
  if (UnzipInflate(pSrc, ulSrcLen, pDst, ulMaxLen, &ulLength) == UNZIP_METHOD_OK) {
    DebugPrint(DEBUG_ERROR, "<bUnzipPlus> tool: inflate, unzipped 0x%x bytes, used 0x%x (ms)\n", ulLength,
               TimerElapsedUnits(ullStart, TimerReadCounter64(), ulTicksPerMs));
    *pulDstLen = ulLength;
    return 1;
  }
  // The timer restarts before each later detection attempt, so each printed time covers only that
  // attempt. The inflate detection time still includes any failed named-method attempt.
  ullStart = TimerReadCounter64();
  if (UnzipDecompress(pSrc, ulSrcLen, pDst, ulMaxLen, &ulLength) == UNZIP_METHOD_OK) {
    DebugPrint(DEBUG_ERROR, "<bUnzipPlus> tool: decompress, unzipped 0x%x bytes, used 0x%x (ms)\n", ulLength,
               TimerElapsedUnits(ullStart, TimerReadCounter64(), ulTicksPerMs));
    *pulDstLen = ulLength;
    return 1;
  }
  ullStart = TimerReadCounter64();
  if (UnzipLzmaDecode(pSrc, ulSrcLen, pDst, ulMaxLen, &ulLength) == UNZIP_METHOD_OK) {
    DebugPrint(DEBUG_ERROR, "<bUnzipPlus> tool: lzmadecode, decode 0x%x bytes, used 0x%x (ms)\n", ulLength,
               TimerElapsedUnits(ullStart, TimerReadCounter64(), ulTicksPerMs));
    *pulDstLen = ulLength;
    return 1;
  }
  // Every method failed. *pulDstLen is not written, and pDst may hold partial LZMA output.
  DebugPrint(DEBUG_ERROR, "WARNING: the compresstype is unsupport or unzip error !\n");
  return 0;
}
