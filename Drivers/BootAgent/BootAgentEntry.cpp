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
    NULL,  // pstLed
};

// Frees a load that failed and gives the libraries the earlier load's
// state back (none when there was none).
static VOID FreeInstance(BOOT_AGENT_INSTANCE *Instance, CONST BOOT_AGENT_INSTANCE *Previous) {
  NetStateSelect(Previous != NULL ? Previous->pstNet : NULL);
  SysParamStateSelect(Previous != NULL ? Previous->pstSysParam : NULL);
  LedStateSelect(Previous != NULL ? Previous->pstLed : NULL);
  if (Instance->pstNet != NULL) gBS->FreePool(Instance->pstNet);
  if (Instance->pstSysParam != NULL) gBS->FreePool(Instance->pstSysParam);
  if (Instance->pstLed != NULL) gBS->FreePool(Instance->pstLed);
  gBS->FreePool(Instance);
}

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
  Instance->pstLed = LedStateCreate();
  if (Instance->pstNet == NULL || Instance->pstSysParam == NULL || Instance->pstLed == NULL) {
    FreeInstance(Instance, mBootAgent);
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
    FreeInstance(Instance, Previous);
    UefiLibDestructor(ImageHandle, SystemTable);
  }
  return Status;
}
