// The LZW method of the ".Z" layout. Codes are read least significant bit
// first from groups of one code width's bytes (eight codes a group); the
// width grows from 9 bits when the next free code passes the largest code
// of the width, and then, like a clear in block mode, the rest of the
// group is skipped.
//
// Every string a code stands for was written to the output before: the
// table keeps where (offset and length), and a code is expanded by copying
// those bytes. So no decode stack exists, and nothing is read or written
// outside the input and the first ulMaxLen bytes of the output.
#include "package/UnzipMethods.h"

#define LZW_MAGIC_0 0x1Fu
#define LZW_MAGIC_1 0x9Du
#define LZW_HEADER_SIZE 3u
#define LZW_BLOCK_MODE 0x80u
#define LZW_WIDTH_MASK 0x1Fu
#define LZW_LARGEST_WIDTH 16u
#define LZW_INITIAL_WIDTH 9u
#define LZW_CLEAR 256u
#define LZW_LITERALS 256u
#define LZW_TABLE_SIZE (1u << LZW_LARGEST_WIDTH)

// Where each table entry's string lies in the output. Static, like the
// rest of the method's state: bUnzipPlus is not re-entrant.
static UINT32 mStringStart[LZW_TABLE_SIZE];
static UINT32 mStringLength[LZW_TABLE_SIZE];

typedef struct {
  CONST UINT8 *Input;
  UINT32 InputLength;
  UINT32 NextGroup;   // input offset of the group after the current one
  CONST UINT8 *Group;
  UINT32 BitOffset;   // next code's first bit in the group
  UINT32 GroupBits;   // a code starting below this fits in the group
  UINT32 Width;
  UINT32 LargestCode;  // for the current width
  UINT32 LargestWidth;
  UINT32 TableLimit;  // 2 to the power of the largest width
  UINT32 NextFree;
  BOOLEAN Cleared;
} LZW_READER;

// The next code, or -1 when the input holds no further whole code.
static INT32 LzwNextCode(LZW_READER *Reader) {
  if (Reader->Cleared || Reader->BitOffset >= Reader->GroupBits || Reader->NextFree > Reader->LargestCode) {
    if (Reader->NextFree > Reader->LargestCode) {
      Reader->Width++;
      Reader->LargestCode =
          Reader->Width == Reader->LargestWidth ? Reader->TableLimit : (1u << Reader->Width) - 1;
    }
    if (Reader->Cleared) {
      Reader->Width = LZW_INITIAL_WIDTH;
      Reader->LargestCode = (1u << LZW_INITIAL_WIDTH) - 1;
      Reader->Cleared = FALSE;
    }
    UINT32 Left = Reader->InputLength - Reader->NextGroup;
    UINT32 Bytes = Left < Reader->Width ? Left : Reader->Width;
    // A last group too short for one code ends the input like no group.
    if (Bytes * 8 < Reader->Width) return -1;
    Reader->Group = Reader->Input + Reader->NextGroup;
    Reader->NextGroup += Bytes;
    Reader->BitOffset = 0;
    Reader->GroupBits = Bytes * 8 - (Reader->Width - 1);
  }
  // A code spans two or three bytes, all inside the group.
  CONST UINT8 *Bytes = Reader->Group + (Reader->BitOffset >> 3);
  UINT32 Shift = Reader->BitOffset & 7;
  UINT32 Word = (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8);
  if (Shift + Reader->Width > 16) Word |= (UINT32)Bytes[2] << 16;
  Reader->BitOffset += Reader->Width;
  return (INT32)((Word >> Shift) & ((1u << Reader->Width) - 1));
}

// Copies Length bytes of earlier output from Source to Position, but no
// byte at or past Limit; FALSE when the string did not fit.
static BOOLEAN LzwCopy(UINT8 *Output, UINT32 Position, UINT32 Source, UINT32 Length, UINT32 Limit) {
  BOOLEAN Fits = Length <= Limit - Position;
  UINT32 Count = Fits ? Length : Limit - Position;
  UINT8 *To = Output + Position;
  CONST UINT8 *From = Output + Source;
  if (Count <= 16) {
    for (UINT32 Index = 0; Index < Count; Index++) To[Index] = From[Index];
  } else {
    __builtin_memcpy(To, From, Count);  // the source ends at or before Position
  }
  return Fits;
}

UINT32 UnzipDecompress(CONST UINT8 *pSrc, UINT32 ulSrcLen, UINT8 *pDst, UINT32 ulMaxLen, UINT32 *pulOutLen) {
  if (ulSrcLen < LZW_HEADER_SIZE || pSrc[0] != LZW_MAGIC_0 || pSrc[1] != LZW_MAGIC_1) return UNZIP_METHOD_FAILED;
  UINT32 ucFlags = pSrc[2];
  UINT32 ulLargestWidth = ucFlags & LZW_WIDTH_MASK;
  if (ulLargestWidth > LZW_LARGEST_WIDTH) return UNZIP_METHOD_FAILED;
  BOOLEAN BlockMode = (ucFlags & LZW_BLOCK_MODE) != 0;

  LZW_READER Reader;
  Reader.Input = pSrc;
  Reader.InputLength = ulSrcLen;
  Reader.NextGroup = LZW_HEADER_SIZE;
  Reader.Group = pSrc;
  Reader.BitOffset = 0;
  Reader.GroupBits = 0;
  Reader.Width = LZW_INITIAL_WIDTH;
  Reader.LargestCode = (1u << LZW_INITIAL_WIDTH) - 1;
  Reader.LargestWidth = ulLargestWidth;
  Reader.TableLimit = 1u << ulLargestWidth;
  Reader.NextFree = BlockMode ? LZW_CLEAR + 1 : LZW_LITERALS;
  Reader.Cleared = FALSE;

  // The first code is a byte of its own; anything else names an entry
  // that does not exist yet.
  INT32 Code = LzwNextCode(&Reader);
  if (Code < 0 || (UINT32)Code >= LZW_LITERALS || ulMaxLen == 0) return UNZIP_METHOD_FAILED;
  pDst[0] = (UINT8)Code;
  UINT32 ulWritten = 1;
  UINT32 ulPreviousStart = 0;  // the previous code's string in the output
  UINT32 ulPreviousLength = 1;

  while ((Code = LzwNextCode(&Reader)) >= 0) {
    if (BlockMode && (UINT32)Code == LZW_CLEAR) {
      Reader.NextFree = LZW_CLEAR;
      Reader.Cleared = TRUE;
      Code = LzwNextCode(&Reader);
      if (Code < 0) break;
    }
    UINT32 ulStart = ulWritten;
    UINT32 ulLength;
    if ((UINT32)Code < LZW_LITERALS) {
      if (ulWritten >= ulMaxLen) return UNZIP_METHOD_FAILED;
      pDst[ulWritten] = (UINT8)Code;
      ulLength = 1;
    } else if ((UINT32)Code < Reader.NextFree) {
      ulLength = mStringLength[Code];
      if (!LzwCopy(pDst, ulWritten, mStringStart[Code], ulLength, ulMaxLen)) return UNZIP_METHOD_FAILED;
    } else if ((UINT32)Code == Reader.NextFree) {
      // The entry being defined: the previous string and its own first byte.
      ulLength = ulPreviousLength + 1;
      if (!LzwCopy(pDst, ulWritten, ulPreviousStart, ulPreviousLength, ulMaxLen)) return UNZIP_METHOD_FAILED;
      if (ulWritten + ulPreviousLength >= ulMaxLen) return UNZIP_METHOD_FAILED;
      pDst[ulWritten + ulPreviousLength] = pDst[ulPreviousStart];
    } else {
      return UNZIP_METHOD_FAILED;  // an entry beyond the next one: corrupt
    }
    ulWritten += ulLength;
    if (Reader.NextFree < Reader.TableLimit) {
      // The previous string and the first byte of this one, which follows
      // it in the output.
      mStringStart[Reader.NextFree] = ulPreviousStart;
      mStringLength[Reader.NextFree] = ulPreviousLength + 1;
      Reader.NextFree++;
    }
    ulPreviousStart = ulStart;
    ulPreviousLength = ulLength;
  }
  *pulOutLen = ulWritten;
  return UNZIP_METHOD_OK;
}
