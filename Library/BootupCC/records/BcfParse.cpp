/*
 * Turns the text of a boot configuration file into the paths of a FlashRec's working boot file
 * set. BcfParseText removes every blank, splits the text on line feeds and hands each non-empty
 * line to BcfFileToPath. BcfFileToPath tries each entry of the exported mBcfKeywords table against
 * the line. Each entry holds the field's offset in BOOT_FILE_SET, a test for the value, and the
 * messages for a refused and an accepted value. An accepted value is copied into its field, so a
 * later line with the same keyword replaces an earlier one.
 */
#include "records/BcfParse.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

#include "records/BootLog.h"
#include "records/SanitizeBootPath.h"

static BOOLEAN IsPackage(CONST CHAR8 *Value) { return AsciiStriEndsWith(Value, ".cc"); }

static BOOLEAN IsSavedConfiguration(CONST CHAR8 *Value) {
  return AsciiStriEndsWith(Value, ".cfg") || AsciiStriEndsWith(Value, ".zip");
}

// A "." among the last four characters (among all of a shorter value).
static BOOLEAN IsPaf(CONST CHAR8 *Value) {
  UINTN Length = AsciiStrLen(Value);
  // With "a.bin" (length 5) this checks indices 1..4 and finds the dot at 1. With "boot.image"
  // (length 10) it checks "mage" and returns FALSE.
  for (UINTN Index = Length > 4 ? Length - 4 : 0; Index < Length; Index++) {
    if (Value[Index] == '.') return TRUE;
  }
  return FALSE;
}

static BOOLEAN IsPatch(CONST CHAR8 *Value) { return AsciiStriEndsWith(Value, ".pat"); }

// The offsets make this table the only link between a keyword and its field.
CONST BCF_KEYWORD mBcfKeywords[BCF_KEYWORD_COUNT] = {
    {"system-software:", __builtin_offsetof(BOOT_FILE_SET, szStartupFile), IsPackage,
     "Cannot find system software in bcf!\n", "pPath->stWorkingBootFile.szStartupFile = %a!\n"},
    {"saved-configuration:", __builtin_offsetof(BOOT_FILE_SET, szCfgFile), IsSavedConfiguration,
     "Cannot find saved configuration in bcf!\n", "pPath->stWorkingBootFile.szCfgFile = %a!\n"},
    {"paf:", __builtin_offsetof(BOOT_FILE_SET, szPafFile), IsPaf, "Cannot find paf in bcf !\n",
     "pPath->stWorkingBootFile.szPafFile = %a!\n"},
    {"patch:", __builtin_offsetof(BOOT_FILE_SET, szPatchFile), IsPatch, "Cannot find patch in bcf!\n",
     "pPath->stWorkingBootFile.szPatchFile = %a!\n"},
};

VOID BcfFileToPath(CONST CHAR8 *Line, FlashRec *Record) {
  if (Line == NULL || Record == NULL) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "In BcfFileToPath() pathstr parameter is incorrect!\n", 0, 0);
    return;
  }
  for (UINT32 Index = 0; Index < BCF_KEYWORD_COUNT; Index++) {
    CONST BCF_KEYWORD *Keyword = &mBcfKeywords[Index];
    // Every keyword is tried on every line, not just the first that matches.
    if (AsciiStriStr(Line, Keyword->szKeyword) == NULL) continue;
    // The line contains the keyword, so it is at least as long as it.
    CONST CHAR8 *Value = Line + AsciiStrLen(Keyword->szKeyword);
    // A refused value leaves the field as it was.
    if (!Keyword->IsValue(Value)) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, Keyword->szRefused, 0, 0);
      continue;
    }
    CHAR8 *Field = (CHAR8 *)&Record->stWorkingBootFile + Keyword->ulFieldOffset;
    CopyBootPath(Field, Value);
    DebugPrint(DEBUG_ERROR, Keyword->szAccepted, Field);
  }
}

static BOOLEAN IsBlank(CHAR8 Character) {
  return Character == ' ' || Character == '\t' || Character == '\r' || Character == '\n';
}

VOID BcfParseText(CONST CHAR8 *Text, FlashRec *Record) {
  // BCF_LINE_MAX characters plus the terminating NUL.
  CHAR8 Line[BCF_LINE_MAX + 1];
  UINT32 Length = 0;
  UINT32 EmptyLines = 0;
  for (CONST CHAR8 *At = Text; *At != '\0'; At++) {
    // Only '\n' ends a line. A '\r' is dropped as a blank, so both "\r\n" and "\n\r" line ends
    // parse the same way.
    if (*At == '\n') {
      if (Length == 0) {
        // EmptyLines is never reset, so this counts empty lines across the whole text, not only
        // consecutive ones. A line holding only blanks also counts as empty.
        if (++EmptyLines >= BCF_EMPTY_LINE_LIMIT) return;
        continue;
      }
      Line[Length] = '\0';
      DebugPrint(DEBUG_INFO, "pathfliename:%a\n", Line);
      BcfFileToPath(Line, Record);
      Length = 0;
      continue;
    }
    // Blanks inside a line are removed too, so "paf: a b.x" becomes "paf:ab.x".
    if (IsBlank(*At)) continue;
    // Reached when a 136th non-blank character arrives. Lines already handed to BcfFileToPath keep
    // their effect.
    if (Length == BCF_LINE_MAX) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
               "\n\rThe path name of boot file is longer than 135B, please make it shorter!", 0, 0);
      return;
    }
    Line[Length++] = *At;
  }
}
