// The text of a boot configuration file: keyword lines, whitespace removed
// wherever it occurs.
#ifndef BOOTUPCC_BCF_PARSE_H_
#define BOOTUPCC_BCF_PARSE_H_

#include <Library/BootupCCLib.h>

// A line holds at most this many characters once whitespace is removed.
#define BCF_LINE_MAX 135u
// Parsing ends after this many empty lines.
#define BCF_EMPTY_LINE_LIMIT 50u

// One keyword: where its value goes, the test the value must pass and the
// messages for a refused and an accepted value.
typedef struct {
  CONST CHAR8 *szKeyword;
  UINT32 ulFieldOffset;  // in BOOT_FILE_SET
  BOOLEAN (*IsValue)(CONST CHAR8 *Value);
  CONST CHAR8 *szRefused;
  CONST CHAR8 *szAccepted;
} BCF_KEYWORD;

#define BCF_KEYWORD_COUNT 4u
// In file order: system software, saved configuration, paf, patch.
extern CONST BCF_KEYWORD mBcfKeywords[BCF_KEYWORD_COUNT];

// Parses Text (NUL-terminated) line by line into Record's working set with
// BcfFileToPath. A line that is not ended by a line feed is ignored; a line
// longer than BCF_LINE_MAX ends parsing (the lines before it stay parsed),
// as does the BCF_EMPTY_LINE_LIMIT-th empty line.
VOID BcfParseText(CONST CHAR8 *Text, FlashRec *Record);

#endif  // BOOTUPCC_BCF_PARSE_H_
