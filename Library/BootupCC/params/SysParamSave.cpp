// Drv_SaveSysParam: the record to the main copy, then to the backup.
//
// The boot-ROM valid flag word is the last word of the backup copy's 4 KiB
// and the erase of that block takes it with it. Every save therefore
// carries the flag inside the record (both copies hold it at the same
// offset, under the checksum), so the block is written back with the flag
// the boot ROM saw before the save.
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>

#include "package/BootRomFlag.h"
#include "params/SysParam.h"
#include "records/BootLog.h"
#include "records/FlashWindow.h"

// The flag to carry: what the flash holds, unless that reads erased while
// the record remembers a value; then a save was cut after it had erased
// the backup block, and the record's copy is the flag of before.
static UINT32 CarriedBootRomFlag(CONST UINT8 *Record) {
  UINT32 Flag = BootRomFlagRead();
  if (Flag == 0xFFFFFFFFu) Flag = SysParamWord(Record, SP_OFF_BOOT_ROM_FLAG);
  return Flag;
}

// Erases the copy's block and writes the record; the write's result.
static INT32 SaveCopy(FLASH_ACCESS_PROTOCOL *Flash, CONST FLASH_ACCESS_INFO *Info, UINT32 Address,
                      CONST UINT8 *Record) {
  UINT32 Block = (Address - Info->MappedBase) / Info->BlockSize;
  DebugPrint(DEBUG_ERROR, "dwBlk = %x\n", Block);
  EFI_STATUS Status = Flash->EraseBlock(Flash, Block);
  if (EFI_ERROR(Status)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_SYS, "Erase Flash Error dwBlk = %d, errcode = %d", Block, (INT32)Status);
  }
  INT32 Result = FlashWindowWrite(Address, Record, SYS_PARAM_SIZE);
  if (Result != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_SYS, "Write Flash Error dwBlk = %d, errcode = %d", Block, Result);
  }
  return Result;
}

INT32 Drv_SaveSysParam(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State == NULL || State->pucRecord == NULL) return -1;
  UINT8 *Record = State->pucRecord;
  CONST SYS_PARAM_DESC *Desc = &State->Drv_spSysParam;

  SysParamSetWord(Record, SP_OFF_BOOT_ROM_FLAG, CarriedBootRomFlag(Record));
  SysParamSetWord(Record, SP_OFF_WRITE_COUNT, SysParamWord(Record, SP_OFF_WRITE_COUNT) + 1);
  SysParamUpdateChecksum(Record);
  DebugPrint(DEBUG_ERROR, "Drv_spSysParam->MainSysAddr = %x\n", Desc->MainSysAddr);
  DebugPrint(DEBUG_ERROR, "Drv_spSysParam->BakSysAddr = %x\n", Desc->BakSysAddr);

  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  FLASH_ACCESS_INFO Info;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (!EFI_ERROR(Status)) Status = Flash->GetInfo(Flash, &Info);
  if (!EFI_ERROR(Status) && (Info.BlockSize == 0 || Desc->MainSysAddr < Info.MappedBase ||
                             Desc->BakSysAddr < Info.MappedBase)) {
    Status = EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return (INT32)Status;
  }

  INT32 MainResult = SaveCopy(Flash, &Info, Desc->MainSysAddr, Record);
  if (Desc->BakSysAddr == Desc->MainSysAddr) return MainResult;
  INT32 BackupResult = SaveCopy(Flash, &Info, Desc->BakSysAddr, Record);
  return (MainResult != 0 && BackupResult != 0) ? BackupResult : 0;
}
