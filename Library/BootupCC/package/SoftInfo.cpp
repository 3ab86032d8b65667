/*
 * Writes text items into the software information table in the shared area. A static table maps
 * each (component, item) to the offset and size of a text field in SOFT_INFO_TABLE. dwSetSoftInfo
 * looks that place up, checks the length, maps the table, then rewrites the field and the length
 * word behind it. SoftInfoDateText turns a compiler build date into digits for such a field.
 */
#include "package/SoftInfo.h"

#include <Library/BaseLib.h>

#include "boot/SharedArea.h"
#include "records/BootLog.h"

// An item value that matches every item of its component.
#define SOFT_INFO_ANY_ITEM 0xFFFFFFFFu

// Where each (component, item) keeps its text and length.
typedef struct {
  UINT32 ulComponent;
  UINT32 ulItem;
  UINT32 ulTextOffset;
  UINT32 ulTextSize;
} SOFT_INFO_PLACE;

// Records the field's byte offset in the table and the size of its acText array, which is the most
// the field can take.
#define SOFT_INFO_AT(Component, Item, Field) \
  {Component, Item, __builtin_offsetof(SOFT_INFO_TABLE, Field), sizeof(((SOFT_INFO_TABLE *)0)->Field.acText)}

// Some pairs share one field: (3,5) and (10,5) both use stBios_5, and likewise for 6 and 7, so
// writing either pair overwrites the other. Components 100 and 101 take any item.
static CONST SOFT_INFO_PLACE mSoftInfoPlaces[] = {
    SOFT_INFO_AT(10, 1, st10_1),     SOFT_INFO_AT(10, 2, st10_2),     SOFT_INFO_AT(10, 3, st10_3),
    SOFT_INFO_AT(10, 4, st10_4),     SOFT_INFO_AT(3, 1, st3_1),       SOFT_INFO_AT(3, 2, st3_2),
    SOFT_INFO_AT(3, 3, st3_3),       SOFT_INFO_AT(3, 4, st3_4),       SOFT_INFO_AT(3, 5, stBios_5),
    SOFT_INFO_AT(3, 6, stBios_6),    SOFT_INFO_AT(3, 7, stBios_7),    SOFT_INFO_AT(10, 5, stBios_5),
    SOFT_INFO_AT(10, 6, stBios_6),   SOFT_INFO_AT(10, 7, stBios_7),   SOFT_INFO_AT(2, 1, st2_1),
    SOFT_INFO_AT(2, 2, st2_2),       SOFT_INFO_AT(2, 3, st2_3),       SOFT_INFO_AT(2, 5, st2_5),
    SOFT_INFO_AT(2, 6, st2_6),       SOFT_INFO_AT(2, 7, st2_7),       SOFT_INFO_AT(100, SOFT_INFO_ANY_ITEM, st100),
    SOFT_INFO_AT(101, SOFT_INFO_ANY_ITEM, st101),
};

#define SOFT_INFO_PLACE_COUNT (sizeof(mSoftInfoPlaces) / sizeof(mSoftInfoPlaces[0]))

static CONST SOFT_INFO_PLACE *SoftInfoPlace(UINT32 Component, UINT32 Item) {
  for (UINTN Index = 0; Index < SOFT_INFO_PLACE_COUNT; Index++) {
    CONST SOFT_INFO_PLACE *Place = &mSoftInfoPlaces[Index];
    if (Place->ulComponent != Component) continue;
    // The first entry in table order that matches wins.
    if (Place->ulItem == SOFT_INFO_ANY_ITEM || Place->ulItem == Item) return Place;
  }
  return NULL;
}

SOFT_INFO_TABLE *SoftInfoTable(VOID) {
  return (SOFT_INFO_TABLE *)SharedAreaMap(SHARED_BIOS_INFO_FROM_END, SOFT_INFO_TABLE_SIZE);
}

INT32 dwSetSoftInfo(UINT32 Component, UINT32 Item, CONST CHAR8 *Text, UINT32 Length) {
  CONST SOFT_INFO_PLACE *Place = SoftInfoPlace(Component, Item);
  if (Place == NULL) return -1;
  // The length is checked before any memory is touched. NULL text is allowed only with length 0,
  // which clears the field and stores 0.
  if (Length > Place->ulTextSize || (Text == NULL && Length != 0)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\n dwSetSoftInfo dwInfoLen error!\n", 0, 0);
    return -1;
  }
  UINT8 *Table = (UINT8 *)SoftInfoTable();
  if (Table == NULL) return -1;
  UINT8 *Field = Table + Place->ulTextOffset;
  // The whole field is zeroed, so a shorter text leaves no bytes of an older, longer one.
  InternalSetMem(Field, Place->ulTextSize, 0);
  if (Length != 0) InternalCopyMem(Field, Text, Length);
  // The length word follows its text field.
  InternalCopyMem(Field + Place->ulTextSize, &Length, sizeof(Length));
  return 0;
}

VOID SoftInfoDateText(CONST CHAR8 *Date, CHAR8 *Text) {
  static CONST CHAR8 Months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  UINT32 Month = 0;
  for (UINT32 Index = 0; Index < 12; Index++) {
    // All twelve names are compared without a break. Month stays 0 when none matches, which gives
    // "00". For example, "Mar" at index 2 gives Month 3, written as '0' then '3'.
    if (InternalCompareMem(Date, Months + 3 * Index, 3) == 0) Month = Index + 1;
  }
  // Date is read by fixed positions: month at 0..2, day at 4..5, year at 7..10.
  InternalCopyMem(Text, Date + 7, 4);  // year
  Text[4] = (CHAR8)('0' + Month / 10);
  Text[5] = (CHAR8)('0' + Month % 10);
  // A day of one digit is padded with a blank at position 4, which becomes '0'.
  Text[6] = Date[4] == ' ' ? '0' : Date[4];
  Text[7] = Date[5];
  Text[8] = '\0';
}
