#include "boot/PathText.h"

#include <Library/BaseLib.h>

static CHAR8 LowerCase(CHAR8 Char) { return (Char >= 'A' && Char <= 'Z') ? (CHAR8)(Char - 'A' + 'a') : Char; }

static BOOLEAN EqualNoCase(CONST CHAR8 *First, CONST CHAR8 *Second, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (LowerCase(First[Index]) != LowerCase(Second[Index])) return FALSE;
  }
  return TRUE;
}

BOOLEAN PathStartsWith(CONST CHAR8 *Text, CONST CHAR8 *Prefix) {
  return AsciiStrnCmp(Text, Prefix, AsciiStrLen(Prefix)) == 0;
}

BOOLEAN PathEndsWithNoCase(CONST CHAR8 *Text, CONST CHAR8 *Suffix) {
  UINTN TextLength = AsciiStrLen(Text);
  UINTN SuffixLength = AsciiStrLen(Suffix);
  return TextLength >= SuffixLength && EqualNoCase(Text + TextLength - SuffixLength, Suffix, SuffixLength);
}

BOOLEAN PathContainsNoCase(CONST CHAR8 *Text, CONST CHAR8 *Part) {
  UINTN TextLength = AsciiStrLen(Text);
  UINTN PartLength = AsciiStrLen(Part);
  for (UINTN Start = 0; Start + PartLength <= TextLength; Start++) {
    if (EqualNoCase(Text + Start, Part, PartLength)) return TRUE;
  }
  return FALSE;
}

BOOLEAN PathEqualNoCase(CONST CHAR8 *First, CONST CHAR8 *Second) {
  UINTN Length = AsciiStrLen(First);
  return Length == AsciiStrLen(Second) && EqualNoCase(First, Second, Length);
}

CONST CHAR8 *PathFileNamePart(CONST CHAR8 *Path) {
  for (CONST CHAR8 *Char = Path; *Char != '\0'; Char++) {
    if (*Char == '/' || *Char == '\\') return Char + 1;
  }
  for (CONST CHAR8 *Char = Path; *Char != '\0'; Char++) {
    if (*Char == ':') return Char + 1;
  }
  return Path;
}

VOID PathCopy(CHAR8 *Destination, UINTN Size, CONST CHAR8 *Source) {
  if (Size == 0) return;
  UINTN Length = AsciiStrnLen(Source, Size - 1);
  InternalCopyMem(Destination, Source, Length);
  Destination[Length] = '\0';
}
