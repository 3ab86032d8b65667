// StorageInit's image entry: the tffs side, then the card.
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "StorageInit.h"

STORAGE_INIT_INSTANCE *mStorageInit = NULL;

static CONST STORAGE_INIT_INSTANCE mStorageInitTemplate = {
    STORAGE_INIT_SIGNATURE,
    NULL,  // ImageHandle
    NULL,  // TffsHandle
    NULL,  // pstFileAccess
    NULL,  // pstKvfs
};

static EFI_STATUS StartTffs(STORAGE_INIT_INSTANCE *Instance) {
  Instance->pstFileAccess = FileAccessStateCreate();
  EFI_STATUS Status = Instance->pstFileAccess == NULL ? EFI_OUT_OF_RESOURCES : FileAccessStart(&Instance->TffsHandle);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "[StorageInit]:ofs1: and mfs: are not available, Status=%r\n", Status);
  }
  return Status;
}

static EFI_STATUS StartKvfs(STORAGE_INIT_INSTANCE *Instance) {
  Instance->pstKvfs = KvfsLibStateCreate();
  EFI_STATUS Status = Instance->pstKvfs == NULL ? EFI_OUT_OF_RESOURCES : KvfsStartCfcard();
  if (Status == EFI_ALREADY_STARTED) Status = EFI_SUCCESS;
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "[StorageInit]:cfcard: is not available, Status=%r\n", Status);
  }
  return Status;
}

extern "C" EFI_STATUS EFIAPI StorageInitEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  STORAGE_INIT_INSTANCE *Instance = (STORAGE_INIT_INSTANCE *)AllocateCopyPool(sizeof(STORAGE_INIT_INSTANCE), &mStorageInitTemplate);
  if (Instance == NULL) {
    UefiLibDestructor(ImageHandle, SystemTable);
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->ImageHandle = ImageHandle;
  // A failed load leaves whatever an earlier load set up alone.
  STORAGE_INIT_INSTANCE *Previous = mStorageInit;
  mStorageInit = Instance;

  EFI_STATUS TffsStatus = StartTffs(Instance);
  EFI_STATUS KvfsStatus = StartKvfs(Instance);
  if (EFI_ERROR(TffsStatus) && EFI_ERROR(KvfsStatus)) {
    // The firmware core unloads the image on an error result. The state
    // records stay in pool: a library's routines may still point at them.
    mStorageInit = Previous;
    gBS->FreePool(Instance);
    UefiLibDestructor(ImageHandle, SystemTable);
    return KvfsStatus;
  }
  return EFI_SUCCESS;
}
