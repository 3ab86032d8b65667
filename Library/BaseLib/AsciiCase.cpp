// Comparisons of ASCII strings that ignore the case of letters.
#include <Library/BaseLib.h>

static CHAR8 AsciiLower(CHAR8 Character) {
  return (Character >= 'A' && Character <= 'Z') ? (CHAR8)(Character - 'A' + 'a') : Character;
}

INTN AsciiStrniCmp(CONST CHAR8 *First, CONST CHAR8 *Second, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    // Both bytes are lowered before the compare, so only A-Z fold; other bytes compare as they
    // are.
    CHAR8 A = AsciiLower(First[Index]);
    CHAR8 B = AsciiLower(Second[Index]);
    if (A != B) return (INTN)(UINT8)A - (INTN)(UINT8)B;
    // Equal bytes that are NUL mean both strings ended together, so no byte past the terminator is
    // read.
    if (A == '\0') return 0;
  }
  return 0;
}

CONST CHAR8 *AsciiStriStr(CONST CHAR8 *String, CONST CHAR8 *SearchString) {
  UINTN SearchLength = AsciiStrLen(SearchString);
  for (CONST CHAR8 *At = String;; At++) {
    // An empty SearchString compares zero bytes, so it matches at String itself.
    if (AsciiStrniCmp(At, SearchString, SearchLength) == 0) return At;
    // The terminator's own position is tried before giving up, so a match can be found right up to
    // the end.
    if (*At == '\0') return NULL;
  }
}

BOOLEAN AsciiStriEndsWith(CONST CHAR8 *String, CONST CHAR8 *Suffix) {
  UINTN Length = AsciiStrLen(String);
  UINTN SuffixLength = AsciiStrLen(Suffix);
  // An empty Suffix always matches, because the compare covers zero bytes.
  return Length >= SuffixLength && AsciiStrniCmp(String + Length - SuffixLength, Suffix, SuffixLength) == 0;
}
