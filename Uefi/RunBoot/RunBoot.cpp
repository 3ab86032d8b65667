// RunBoot: the board's boot manager as a UEFI application, for a boot in
// real UEFI firmware. It does what the board's boot manager does once the
// drivers are loaded: locate UET and call UetRunBoot. Before that it names,
// on one line, the protocols the loaded drivers installed, so that a
// transcript shows each driver in place. UetRunBoot returns only when no
// operating system started; the board then keeps what the boot wrote (boot
// record, log files) by saving its state, and RunBoot returns the boot's
// status to whoever started it.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FpgaLoader.h>
#include <Protocol/KvfsDriver.h>
#include <Protocol/NandFlash.h>
#include <Protocol/TffsDriver.h>
#include <Protocol/TimerArch.h>
#include <Protocol/Uet.h>

#include "BoardBindingClient.h"

typedef struct {
  CONST CHAR8 *szName;
  EFI_GUID *pGuid;
} INSTALLED_PROTOCOL;

static CONST INSTALLED_PROTOCOL mDriverProtocols[] = {
    {"NAND", &gNandFlashProtocolGuid},     {"kvfs", &gKvfsDriverProtocolGuid},
    {"tffs", &gTffsDriverProtocolGuid},    {"FPGA loader", &gFpgaLoaderProtocolGuid},
    {"UET", &gUetProtocolGuid},            {"timer", &gEfiTimerArchProtocolGuid},
};

static VOID ShowDriverProtocols(VOID) {
  DebugPrint(DEBUG_ERROR, "RunBoot: protocols");
  for (UINTN Index = 0; Index < ARRAY_SIZE(mDriverProtocols); Index++) {
    VOID *Interface = NULL;
    BOOLEAN Found = !EFI_ERROR(gBS->LocateProtocol(mDriverProtocols[Index].pGuid, NULL, &Interface));
    DebugPrint(DEBUG_ERROR, "%a %a %a", Index == 0 ? "" : ",", mDriverProtocols[Index].szName,
               Found ? "found" : "missing");
  }
  DebugPrint(DEBUG_ERROR, "\n");
}

extern "C" EFI_STATUS EFIAPI RunBootEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  ShowDriverProtocols();
  UET_PROTOCOL *Uet = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gUetProtocolGuid, NULL, (VOID **)&Uet);
  if (EFI_ERROR(Status)) return Status;
  Status = Uet->UetRunBoot(Uet);
  EFI_STATUS Saved = BoardSaveState();
  return EFI_ERROR(Status) ? Status : Saved;
}
