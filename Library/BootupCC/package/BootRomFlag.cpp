#include "package/BootRomFlag.h"

#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>

#include "package/BiosFlashArea.h"

UINT32 BTRM_ValidFlagSet(UINT32 State) {
  if (State > BTRM_FLAG_WRITING) {
    DebugPrint(DEBUG_ERROR, "[BTRM_ValidFlagSet]:input param error!\n\r");
    return 1;
  }
  UINT32 Flag = State == BTRM_FLAG_WRITING ? BOOT_ROM_FLAG_WRITING : BOOT_ROM_FLAG_VALID;
  if (EFI_ERROR(FlashItemWrite(BOOT_ROM_FLAG_ADDRESS, &Flag, sizeof(Flag)))) {
    DebugPrint(DEBUG_ERROR, "[BTRM_ValidFlagSet]:write flash failed!\n\r");
    return 2;
  }
  return 0;
}

UINT32 BootRomFlagRead(VOID) {
  UINT32 Flag = 0xFFFFFFFFu;
  CONST VOID *Word = PhysMemMap(BOOT_ROM_FLAG_ADDRESS, sizeof(Flag));
  if (Word != NULL) InternalCopyMem(&Flag, Word, sizeof(Flag));
  return Flag;
}
