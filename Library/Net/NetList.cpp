// The doubly linked list under the NIC list: an empty list's head points to
// itself.
#include "NicList.h"

VOID NetListInit(NET_LIST_ENTRY *Head) {
  Head->ForwardLink = Head;
  Head->BackLink = Head;
}

BOOLEAN NetListIsEmpty(CONST NET_LIST_ENTRY *Head) { return Head->ForwardLink == Head; }

VOID NetListAppend(NET_LIST_ENTRY *Head, NET_LIST_ENTRY *Entry) {
  Entry->ForwardLink = Head;
  Entry->BackLink = Head->BackLink;
  Head->BackLink->ForwardLink = Entry;
  Head->BackLink = Entry;
}

VOID NetListRemove(NET_LIST_ENTRY *Entry) {
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->ForwardLink = Entry;
  Entry->BackLink = Entry;
}
