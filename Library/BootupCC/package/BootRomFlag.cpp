#include "package/BootRomFlag.h"

#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>

#include <Library/UefiBootServicesTableLib.h>
#include <Records/SysParamArea.h>

#include "package/BiosFlashArea.h"
#include "params/SysParam.h"

// The flag is the last word of the backup system parameter record, under
// its checksum. When that record is valid the flag goes in with the
// checksum corrected in the same write, so the record stays valid;
// otherwise only the word is written.
static EFI_STATUS WriteFlagWord(UINT32 Flag) {
  CONST UINT8 *Mapped = (CONST UINT8 *)PhysMemMap(SYS_PARAM_BACKUP_ADDR, SYS_PARAM_SIZE);
  UINT8 *Record = NULL;
  if (Mapped == NULL || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, SYS_PARAM_SIZE, (VOID **)&Record))) {
    return FlashItemWrite(BOOT_ROM_FLAG_ADDRESS, &Flag, sizeof(Flag));
  }
  InternalCopyMem(Record, Mapped, SYS_PARAM_SIZE);
  EFI_STATUS Status;
  if (SysParamValid(Record)) {
    SysParamSetWord(Record, SP_OFF_BOOT_ROM_FLAG, Flag);
    SysParamUpdateChecksum(Record);
    Status = FlashItemWrite(SYS_PARAM_BACKUP_ADDR, Record, SYS_PARAM_SIZE);
  } else {
    Status = FlashItemWrite(BOOT_ROM_FLAG_ADDRESS, &Flag, sizeof(Flag));
  }
  gBS->FreePool(Record);
  return Status;
}

UINT32 BTRM_ValidFlagSet(UINT32 State) {
  if (State > BTRM_FLAG_WRITING) {
    DebugPrint(DEBUG_ERROR, "[BTRM_ValidFlagSet]:input param error!\n\r");
    return 1;
  }
  UINT32 Flag = State == BTRM_FLAG_WRITING ? BOOT_ROM_FLAG_WRITING : BOOT_ROM_FLAG_VALID;
  if (EFI_ERROR(WriteFlagWord(Flag))) {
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
