// Makes the stack bring up a NIC's default address: an IP4 child that uses
// the default address, polled for up to 5 seconds while the address is
// being acquired.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NetState.h"
#include "NicList.h"

// 5 seconds in 100 ns units.
#define NIC_IP4_START_WAIT 50000000u

// Runs at TPL_CALLBACK when the wait timer fires; the flag it sets ends the polling loop in
// NicStartIp4, which clears the flag before arming the timer.
static VOID EFIAPI NicIp4StartTimeout(EFI_EVENT Event, VOID *Context) { NetState()->Ip4StartTimedOut = 1; }

// Zeroes the whole structure first, so every field not set here stays zero; UseDefaultAddress
// makes the child take the address the stack acquires rather than one given here.
static VOID NicFillIp4Config(EFI_IP4_CONFIG_DATA *Config) {
  InternalSetMem(Config, sizeof(*Config), 0);
  Config->DefaultProtocol = 1;
  Config->AcceptAnyProtocol = FALSE;
  Config->AcceptIcmpErrors = FALSE;
  Config->AcceptBroadcast = FALSE;
  Config->AcceptPromiscuous = FALSE;
  Config->UseDefaultAddress = TRUE;
  Config->TypeOfService = 0;
  Config->TimeToLive = 1;
  Config->DoNotFragment = FALSE;
  Config->RawData = FALSE;
  Config->ReceiveTimeout = 0;
  Config->TransmitTimeout = 0;
}

// The IP4 child is created only to learn the default address, and it is destroyed before every
// return that follows its creation.
EFI_STATUS NicStartIp4(EFI_HANDLE NicHandle) {
  NET_STATE *Net = NetState();
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(NicHandle, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding);
  EFI_HANDLE Child = NULL;
  if (!EFI_ERROR(Status)) Status = Binding->CreateChild(Binding, &Child);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Failed to get default IP\n");
    return Status;
  }
  EFI_IP4_PROTOCOL *Ip4 = NULL;
  EFI_EVENT Timer = NULL;
  EFI_IP4_MODE_DATA Mode;
  // Set before OpenProtocol so the final check reads a defined value even when the child's
  // protocol could not be opened.
  Mode.IsConfigured = FALSE;
  Status = gBS->OpenProtocol(Child, &gEfiIp4ProtocolGuid, (VOID **)&Ip4, Net->ImageHandle, Child,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    EFI_IP4_CONFIG_DATA Config;
    NicFillIp4Config(&Config);
    Status = Ip4->Configure(Ip4, &Config);
    // EFI_NO_MAPPING means the default address is not acquired yet. The loop polls the child until
    // its mode reports it configured or the 5-second flag is set.
    if (Status == EFI_NO_MAPPING) {
      Net->Ip4StartTimedOut = 0;
      Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NicIp4StartTimeout, NULL, &Timer);
      if (!EFI_ERROR(Status)) {
        gBS->SetTimer(Timer, TimerRelative, NIC_IP4_START_WAIT);
        DebugPrint(DEBUG_ERROR, "Please wait, you console may stop responding for a while ...\n");
        while (Net->Ip4StartTimedOut == 0) {
          Ip4->Poll(Ip4);
          if (!EFI_ERROR(Ip4->GetModeData(Ip4, &Mode, NULL, NULL)) && Mode.IsConfigured) break;
        }
      }
    }
    // After the wait, Status is the timer creation's, so a timed-out wait still reaches this read
    // and IsConfigured decides the outcome.
    if (!EFI_ERROR(Status)) {
      Status = Ip4->GetModeData(Ip4, &Mode, NULL, NULL);
      DebugPrint(DEBUG_ERROR, "Status = 0x%x , Isconfig = %d\n", (UINT32)Status, (UINT32)Mode.IsConfigured);
      if (!EFI_ERROR(Status) && Mode.IsConfigured) {
        CONST UINT8 *Station = Mode.ConfigData.StationAddress.Addr;
        DebugPrint(DEBUG_ERROR, "The default address is: %d.%d.%d.%d  \n\n", Station[0], Station[1], Station[2],
                   Station[3]);
      }
    }
  }
  if (EFI_ERROR(Status) || !Mode.IsConfigured) {
    DebugPrint(DEBUG_ERROR, "Failed to get default IP\n");
    // A successful read of an unconfigured child becomes EFI_NO_MAPPING. For example, Configure
    // returns EFI_NO_MAPPING, 5 seconds pass and GetModeData succeeds with IsConfigured FALSE: the
    // caller gets EFI_NO_MAPPING, not success.
    if (!EFI_ERROR(Status)) Status = EFI_NO_MAPPING;
  }
  if (Timer != NULL) {
    // Cancelled before it is closed, since the loop can end early on IsConfigured while the timer
    // is still armed.
    gBS->SetTimer(Timer, TimerCancel, 0);
    gBS->CloseEvent(Timer);
  }
  Binding->DestroyChild(Binding, Child);
  return Status;
}
