/*
 * Splits a text into names stored in fixed slots the caller owns. All slots are zeroed first, so
 * every stored name ends in a NUL.
 */
#include "NameList.h"

#include <Library/BaseLib.h>

static BOOLEAN IsDropped(CHAR8 Character) { return Character == '\r' || Character == ' ' || Character == '\t'; }

CONST CHAR8 *NameListAt(CONST NAME_LIST *List, UINT32 Index) { return List->pSlots + Index * List->ulSlotSize; }

INT32 NameListParse(CONST CHAR8 *Text, UINT32 Length, NAME_LIST *List) {
  InternalSetMem(List->pSlots, List->ulMaxNames * List->ulSlotSize, 0);
  List->ulCount = 0;
  List->ulTooLong = 0;
  UINT32 Used = 0;  // characters of the name being read
  // Index runs one past Length, so the end acts as a NUL and closes a last name that has no line
  // feed.
  for (UINT32 Index = 0; Index <= Length; Index++) {
    CHAR8 Character = Index < Length ? Text[Index] : '\0';
    if (IsDropped(Character)) continue;
    if (Character == '\n' || Character == '\0') {
      if (Used > 0) {
        List->ulCount++;
        Used = 0;
      }
      if (Character == '\0') break;
      continue;
    }
    if (Used == 0 && List->ulCount == List->ulMaxNames) return NAME_LIST_TRUNCATED;
    // One byte of each slot is kept for the NUL. With SlotSize 8, a seventh character is stored
    // and an eighth fails.
    if (Used + 1 >= List->ulSlotSize) {
      List->ulTooLong = List->ulCount;
      return NAME_LIST_TOO_LONG;
    }
    List->pSlots[List->ulCount * List->ulSlotSize + Used++] = Character;
  }
  return NAME_LIST_OK;
}
