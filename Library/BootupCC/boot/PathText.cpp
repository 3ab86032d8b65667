/*
 * Boot path text helpers: prefix test, case-insensitive equality, the file name part, and a
 * bounded copy.
 */
#include "boot/PathText.h"

#include <Library/BaseLib.h>

BOOLEAN PathStartsWith(CONST CHAR8 *Text, CONST CHAR8 *Prefix) {
  return AsciiStrnCmp(Text, Prefix, AsciiStrLen(Prefix)) == 0;
}

BOOLEAN PathEqualNoCase(CONST CHAR8 *First, CONST CHAR8 *Second) {
  UINTN Length = AsciiStrLen(First);
  return Length == AsciiStrLen(Second) && AsciiStrniCmp(First, Second, Length) == 0;
}

// The first slash wins, not the last: "cfcard:/a/b.cc" gives "a/b.cc". With no slash, the text
// after the first ':' is used; with neither, the whole path.
CONST CHAR8 *PathFileNamePart(CONST CHAR8 *Path) {
  for (CONST CHAR8 *Char = Path; *Char != '\0'; Char++) {
    if (*Char == '/' || *Char == '\\') return Char + 1;
  }
  for (CONST CHAR8 *Char = Path; *Char != '\0'; Char++) {
    if (*Char == ':') return Char + 1;
  }
  return Path;
}

// Copies at most Size - 1 characters and always terminates the result; Size 0 writes nothing.
VOID PathCopy(CHAR8 *Destination, UINTN Size, CONST CHAR8 *Source) {
  if (Size == 0) return;
  UINTN Length = AsciiStrnLen(Source, Size - 1);
  InternalCopyMem(Destination, Source, Length);
  Destination[Length] = '\0';
}
