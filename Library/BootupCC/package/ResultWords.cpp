/*
 * Accesses single 32-bit result words at physical addresses through PhysMemMap. Reads start from 0
 * and writes are skipped when the address does not map. Both count words are cleared together.
 */
#include "package/ResultWords.h"

#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>

UINT32 ResultWordRead(UINT32 Address) {
  UINT32 Value = 0;
  CONST VOID *Word = PhysMemMap(Address, sizeof(Value));
  if (Word != NULL) InternalCopyMem(&Value, Word, sizeof(Value));
  return Value;
}

VOID ResultWordWrite(UINT32 Address, UINT32 Value) {
  VOID *Word = PhysMemMap(Address, sizeof(Value));
  if (Word != NULL) InternalCopyMem(Word, &Value, sizeof(Value));
}

VOID ClearBootRomCountWords(VOID) {
  ResultWordWrite(BOOT_ROM_COUNT_ENABLE_WORD, 0);
  ResultWordWrite(BOOT_ROM_COUNT_WORD, 0);
}
