// RunBoot: the board's boot manager as a UEFI application, for a boot in
// real UEFI firmware. It does what the board's boot manager does once the
// drivers are loaded: locate UET and call UetRunBoot. That call returns
// only when no operating system started; the board then keeps what the
// boot wrote (boot record, log files) by saving its state, and RunBoot
// returns the boot's status to whoever started it.
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Uet.h>

#include "BoardBindingClient.h"

extern "C" EFI_STATUS EFIAPI RunBootEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  UET_PROTOCOL *Uet = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gUetProtocolGuid, NULL, (VOID **)&Uet);
  if (EFI_ERROR(Status)) return Status;
  Status = Uet->UetRunBoot(Uet);
  EFI_STATUS Saved = BoardSaveState();
  return EFI_ERROR(Status) ? Status : Saved;
}
