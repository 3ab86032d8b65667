// Board devices whose drivers are not part of this firmware build yet. Each
// says so on the console and never blocks the caller: a boot goes on without
// its status LEDs or its register dump.
#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>

EFI_STATUS LedShowReason(UINT32 Reason) {
  DebugPrint(DEBUG_ERROR, "[LedShowReason %d] is not available in this firmware build\n", Reason);
  return EFI_UNSUPPORTED;
}

VOID DumpSavedRegisters(VOID) {
  DebugPrint(DEBUG_ERROR, "[DumpSavedRegisters] is not available in this firmware build\n");
}
