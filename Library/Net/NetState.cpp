/*
 * Holds the one state record the library works on. NetStateCreate allocates a zeroed record, makes
 * it current and clears gNicHandle. NetStateSelect swaps the current record, and NetState returns
 * it.
 */
#include "NetState.h"

#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

static NET_STATE *mNet = NULL;

EFI_HANDLE gNicHandle = NULL;

NET_STATE *NetState(VOID) { return mNet; }

VOID NetStateSelect(NET_STATE *State) { mNet = State; }

NET_STATE *NetStateCreate(EFI_HANDLE ImageHandle) {
  NET_STATE *State = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(NET_STATE), (VOID **)&State)) || State == NULL) {
    return NULL;
  }
  InternalSetMem(State, sizeof(NET_STATE), 0);
  State->ImageHandle = ImageHandle;
  NetListInit(&State->NicList);
  mNet = State;
  gNicHandle = NULL;
  return State;
}
