/*
 * Allocates a zeroed library record from boot-services pool, makes it the one kvfs_State returns,
 * and resets gKvfsErrNo and g_ulKvfsSafeClose; on failure it returns NULL and changes nothing.
 */
#include "KvfsState.h"

#include <Library/UefiBootServicesTableLib.h>

static KVFS_LIB_STATE *mKvfsState = NULL;

KVFS_LIB_STATE *kvfs_State(VOID) { return mKvfsState; }

KVFS_LIB_STATE *KvfsLibStateCreate(VOID) {
  KVFS_LIB_STATE *State = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(KVFS_LIB_STATE), (VOID **)&State)) || State == NULL) {
    return NULL;
  }
  kvfs_MemSet(State, sizeof(KVFS_LIB_STATE), 0);
  mKvfsState = State;
  gKvfsErrNo = 0;
  g_ulKvfsSafeClose = 0;
  return State;
}
