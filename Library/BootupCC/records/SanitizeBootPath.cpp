/*
 * Checks and fills the path fields of boot file sets, where a set is treated as a row of
 * BOOT_PATH_SIZE-byte fields addressed by index.
 */
#include "records/SanitizeBootPath.h"

#include <Library/BaseLib.h>

// TRUE when a NUL lies within the BOOT_PATH_SIZE bytes; AsciiStrnLen never reads past them.
static BOOLEAN BootPathTerminated(CONST CHAR8 *Field) { return AsciiStrnLen(Field, BOOT_PATH_SIZE) < BOOT_PATH_SIZE; }

static CHAR8 *BootFileSetField(BOOT_FILE_SET *Set, UINT32 Index) {
  return (CHAR8 *)Set + Index * BOOT_PATH_SIZE;
}

VOID SanitizeBootPath(CHAR8 *Field) {
  // A field that fills all 64 bytes is no path: a string routine would run
  // on into the next field.
  BOOLEAN Known = AsciiStrnCmp(Field, "cfcard:", 7) == 0 || AsciiStrnCmp(Field, "ofs1", 4) == 0;
  if (!Known || !BootPathTerminated(Field)) Field[0] = 0;
}

VOID SanitizeBootFileSet(BOOT_FILE_SET *Set) {
  for (UINT32 Index = 0; Index < BOOT_FILE_SET_SANITIZED_PATHS; Index++) {
    SanitizeBootPath(BootFileSetField(Set, Index));
  }
}

VOID TerminateBootFileSet(BOOT_FILE_SET *Set) {
  for (UINT32 Index = 0; Index < BOOT_FILE_SET_SANITIZED_PATHS; Index++) {
    CHAR8 *Field = BootFileSetField(Set, Index);
    if (!BootPathTerminated(Field)) Field[0] = 0;
  }
}

VOID CopyBootPath(CHAR8 *Field, CONST CHAR8 *Value) {
  // At most BOOT_PATH_SIZE - 1 characters are taken, so the field's last byte keeps the zero set
  // below; a 70-character value keeps its first 63.
  UINTN Length = AsciiStrnLen(Value, BOOT_PATH_SIZE - 1);
  InternalSetMem(Field, BOOT_PATH_SIZE, 0);
  InternalCopyMem(Field, Value, Length);
}
