// The file lists the software server and the test host serve: one name a
// line, with blanks, tabs and carriage returns dropped wherever they are.
#ifndef NET_NAME_LIST_H_
#define NET_NAME_LIST_H_

#include <Uefi/UefiBaseType.h>

// Names in a caller's table of MaxNames slots of SlotSize bytes.
typedef struct {
  CHAR8 *pSlots;
  UINT32 ulMaxNames;
  UINT32 ulSlotSize;
  UINT32 ulCount;     // names found
  UINT32 ulTooLong;   // index of the first name that does not fit its slot
} NAME_LIST;

#define NAME_LIST_OK 0
#define NAME_LIST_TRUNCATED 1  // more names than slots: the first MaxNames are kept
#define NAME_LIST_TOO_LONG 2   // a name longer than SlotSize - 1 (ulTooLong says which)

// Splits Length bytes of Text (or up to a NUL) into names. A line feed
// ends a name; a line that is empty once blanks are dropped (a blank line,
// a last line feed) is no name.
INT32 NameListParse(CONST CHAR8 *Text, UINT32 Length, NAME_LIST *List);

CONST CHAR8 *NameListAt(CONST NAME_LIST *List, UINT32 Index);

#endif  // NET_NAME_LIST_H_
