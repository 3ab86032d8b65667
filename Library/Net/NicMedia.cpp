// What the managed network of a NIC reports: its hardware address and
// whether a cable is in. A child that is not configured yet still reports
// the mode (EFI_NOT_STARTED).
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NicList.h"

EFI_STATUS NicReadSnpMode(EFI_HANDLE NicHandle, EFI_SIMPLE_NETWORK_MODE *Mode) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(NicHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, (VOID **)&Binding);
  if (EFI_ERROR(Status)) return Status;
  EFI_HANDLE Child = NULL;
  Status = Binding->CreateChild(Binding, &Child);
  if (EFI_ERROR(Status)) return Status;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NULL;
  Status = gBS->HandleProtocol(Child, &gEfiManagedNetworkProtocolGuid, (VOID **)&Mnp);
  if (!EFI_ERROR(Status)) {
    InternalSetMem(Mode, sizeof(*Mode), 0);
    Status = Mnp->GetModeData(Mnp, NULL, Mode);
    if (Status == EFI_NOT_STARTED) Status = EFI_SUCCESS;
  }
  Binding->DestroyChild(Binding, Child);
  return Status;
}

VOID NicReadMediaFlags(NicInfo *Nic) {
  EFI_SIMPLE_NETWORK_MODE Mode;
  if (EFI_ERROR(NicReadSnpMode(Nic->Handle, &Mode))) return;
  Nic->MediaPresentSupported = Mode.MediaPresentSupported;
  Nic->MediaPresent = Mode.MediaPresent;
}
