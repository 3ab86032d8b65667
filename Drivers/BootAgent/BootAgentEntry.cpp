// BootAgent's image entry: a fresh instance from the template, the startup
// configuration at its shipped values, then the protocol.
#include <Library/BootupCCLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "BootAgent.h"

BOOT_AGENT_INSTANCE *mBootAgent = NULL;

static CONST BOOT_AGENT_INSTANCE mBootAgentTemplate = {
    BOOT_AGENT_SIGNATURE,
    NULL,  // ImageHandle
    {UetRunBoot, UetSetTestParameters, UetDownloadSoftwareList},
    0,     // ulOamUartInitMarker
    NULL,  // pstNet
    NULL,  // pstSysParam
};

extern "C" EFI_STATUS EFIAPI BootAgentEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  BOOT_AGENT_INSTANCE *Instance = (BOOT_AGENT_INSTANCE *)AllocateCopyPool(sizeof(BOOT_AGENT_INSTANCE), &mBootAgentTemplate);
  if (Instance == NULL) {
    UefiLibDestructor(ImageHandle, SystemTable);
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->ImageHandle = ImageHandle;
  Instance->pstNet = NetStateCreate(ImageHandle);
  Instance->pstSysParam = SysParamStateCreate();
  if (Instance->pstNet == NULL || Instance->pstSysParam == NULL) {
    if (Instance->pstNet != NULL) gBS->FreePool(Instance->pstNet);
    if (Instance->pstSysParam != NULL) gBS->FreePool(Instance->pstSysParam);
    gBS->FreePool(Instance);
    UefiLibDestructor(ImageHandle, SystemTable);
    return EFI_OUT_OF_RESOURCES;
  }
  // A failed load leaves whatever an earlier load set up alone.
  BOOT_AGENT_INSTANCE *Previous = mBootAgent;
  mBootAgent = Instance;
  gTestMode = 0;
  StartupConfigInit();

  EFI_STATUS Status = InitializeUET(Instance);
  if (EFI_ERROR(Status)) {
    // The firmware core unloads the image on an error result.
    mBootAgent = Previous;
    gBS->FreePool(Instance->pstNet);
    gBS->FreePool(Instance->pstSysParam);
    gBS->FreePool(Instance);
    UefiLibDestructor(ImageHandle, SystemTable);
  }
  return Status;
}
