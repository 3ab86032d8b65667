// Saving the board's address in the system parameter area. That area is
// not part of this firmware build yet: this placeholder keeps what it was
// asked to save (for inspection), says so on the console and fails, so
// nothing pretends the address reached flash.
#include <Library/DebugLib.h>

#include "NetState.h"
#include "NicList.h"

EFI_STATUS NetSaveBoardAddress(UINT32 Address, UINT32 Mask, UINT32 Gateway) {
  NET_STATE *Net = NetState();
  if (Net != NULL) {
    Net->SavedAddressValid = TRUE;
    Net->SavedAddress = Address;
    Net->SavedMask = Mask;
    Net->SavedGateway = Gateway;
  }
  DebugPrint(DEBUG_ERROR, "[Drv_SetNeIp] is not available in this firmware build\n");
  return EFI_UNSUPPORTED;
}
