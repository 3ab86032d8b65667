// Freestanding memory and string helpers for firmware code.
#ifndef BASE_LIB_H_
#define BASE_LIB_H_

#include <Uefi/UefiBaseType.h>

UINTN AsciiStrLen(CONST CHAR8 *String);
// Length of String, but never more than MaxLength.
UINTN AsciiStrnLen(CONST CHAR8 *String, UINTN MaxLength);
INTN AsciiStrCmp(CONST CHAR8 *First, CONST CHAR8 *Second);
INTN AsciiStrnCmp(CONST CHAR8 *First, CONST CHAR8 *Second, UINTN Length);
UINTN StrLen(CONST CHAR16 *String);
// First followed by Second, NUL-terminated, in the Size-byte Destination;
// FALSE (Destination emptied) when they do not fit.
BOOLEAN AsciiStrJoin(CHAR8 *Destination, UINTN Size, CONST CHAR8 *First, CONST CHAR8 *Second);
VOID *InternalCopyMem(VOID *Destination, CONST VOID *Source, UINTN Length);
VOID *InternalSetMem(VOID *Buffer, UINTN Length, UINT8 Value);
INTN InternalCompareMem(CONST VOID *First, CONST VOID *Second, UINTN Length);
BOOLEAN CompareGuid(CONST EFI_GUID *First, CONST EFI_GUID *Second);

// Ignoring the case of ASCII letters: compares at most Length characters;
// finds the first occurrence of SearchString (NULL when there is none);
// tells whether String ends in Suffix.
INTN AsciiStrniCmp(CONST CHAR8 *First, CONST CHAR8 *Second, UINTN Length);
CONST CHAR8 *AsciiStriStr(CONST CHAR8 *String, CONST CHAR8 *SearchString);
BOOLEAN AsciiStriEndsWith(CONST CHAR8 *String, CONST CHAR8 *Suffix);

#endif  // BASE_LIB_H_
