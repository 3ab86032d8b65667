/*
 * Keeps the layer's one state pointer. FileAccessStateCreate allocates a zeroed record, makes it
 * the current one, and only then initializes the I/O system.
 */
#include "FileAccessState.h"

#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

static FILE_ACCESS_STATE *mFileAccess = NULL;

FILE_ACCESS_STATE *FileAccessState(VOID) { return mFileAccess; }

FILE_ACCESS_STATE *FileAccessStateCreate(VOID) {
  FILE_ACCESS_STATE *State = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(FILE_ACCESS_STATE), (VOID **)&State)) ||
      State == NULL) {
    // On allocation failure the current record is left as it was.
    return NULL;
  }
  InternalSetMem(State, sizeof(FILE_ACCESS_STATE), 0);
  mFileAccess = State;
  IosInit();
  return State;
}
