// Whether the stack has a default address (DHCP or static): configuring a
// TCP4 child that uses the default address tells, without contacting
// anyone.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NicList.h"
#include "TcpTransport.h"

// 15 seconds in 100 ns units.
#define NET_DEFAULT_ADDRESS_WAIT 150000000u

// Creates a TCP4 child and configures it with the default address. It then polls until the IP mode
// reports a configured address or 15 s pass, and prints the address found.
BOOLEAN NetWaitDefaultAddress(VOID) {
  EFI_HANDLE Child = NULL;
  EFI_TCP4_PROTOCOL *Tcp4 = TcpCreateChild(&Child);
  if (Tcp4 == NULL) return FALSE;

  static CONST UINT8 Probe[4] = {192, 168, 0, 1};
  EFI_IP4_MODE_DATA Mode;
  // Mode is read after the loop only when Found is TRUE, that is, after a successful GetModeData
  // filled it.
  Mode.IsConfigured = FALSE;
  BOOLEAN Found = FALSE;
  // EFI_NO_MAPPING is the one error that still leads to the wait below, since the stack may still
  // get its default address while it is polled.
  EFI_STATUS Status = TcpConfigure(Tcp4, Probe, 21);
  if (Status == EFI_NO_MAPPING) DebugPrint(DEBUG_ERROR, "Wait a few seconds to get the default IP address...\n");
  EFI_EVENT Timer = NULL;
  if ((Status == EFI_NO_MAPPING || !EFI_ERROR(Status)) &&
      !EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer))) {
    gBS->SetTimer(Timer, TimerRelative, NET_DEFAULT_ADDRESS_WAIT);
    // Polling drives the stack so the address can arrive. The loop ends on the first GetModeData
    // that reports IsConfigured, or when the timer signals.
    while (gBS->CheckEvent(Timer) != EFI_SUCCESS) {
      Tcp4->Poll(Tcp4);
      if (!EFI_ERROR(Tcp4->GetModeData(Tcp4, NULL, NULL, &Mode, NULL, NULL)) && Mode.IsConfigured) {
        Found = TRUE;
        break;
      }
    }
    gBS->CloseEvent(Timer);
  }
  // Configure with NULL resets the child before it is destroyed. This happens on every path,
  // including a failed configure or a failed timer.
  Tcp4->Configure(Tcp4, NULL);
  TcpDestroyChild(Child);

  if (Found) {
    CONST UINT8 *Station = Mode.ConfigData.StationAddress.Addr;
    DebugPrint(DEBUG_ERROR, "The local IP address is: %d.%d.%d.%d\n", Station[0], Station[1], Station[2], Station[3]);
  } else {
    DebugPrint(DEBUG_ERROR,
               "Failed to get the default address, please configure a static address\n\rif you want to use "
               "ifconfig command please wait for 3 minutes\n");
  }
  return Found;
}
