// Start-up of the system parameter area: read both copies, repair the
// older or broken one from the other, fall back to the defaults when
// neither is valid.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "params/BootLine.h"
#include "params/SysParam.h"
#include "records/FlashWindow.h"

#define MANU_INFO_BASE 0x406C0000u
#define MANU_INFO_MODE 1u
#define SYS_PARAM_CARRIED_WORD 1u

static UINT32 BoardParamCallback(VOID) { return 0xFFFFu; }

static CONST SYS_PARAM_DESC mBoardParamDesc = {
    {0, 0},
    SYS_PARAM_MAIN_ADDR,
    SYS_PARAM_BACKUP_ADDR,
    0,  // the NE ID is kept in the record
    0,
    0,
    0,  // a new address rebuilds the boot line
    SYS_PARAM_CARRIED_WORD,
    BoardParamCallback,
    "qefcc",
};

static VOID *AllocateRecord(VOID) {
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, SYS_PARAM_SIZE, &Buffer))) return NULL;
  return Buffer;
}

// Main copy valid: bring the backup in step, or take it when it is newer.
static INT32 ReconcileWithBackup(UINT8 *Record) {
  UINT8 *Backup = (UINT8 *)AllocateRecord();
  if (Backup == NULL) return SYS_PARAM_NO_MEMORY;
  InternalSetMem(Backup, SYS_PARAM_SIZE, 0);
  INT32 Result = FlashWindowRead(Backup, SysParamState()->Drv_spSysParam.BakSysAddr, SYS_PARAM_SIZE);
  if (Result == 0) {
    UINT32 MainCount = SysParamWord(Record, SP_OFF_WRITE_COUNT);
    UINT32 BackupCount = SysParamWord(Backup, SP_OFF_WRITE_COUNT);
    if (!SysParamValid(Backup) || BackupCount < MainCount) {
      Result = Drv_SaveSysParam();
    } else if (BackupCount > MainCount) {
      InternalCopyMem(Record, Backup, SYS_PARAM_SIZE);
      Result = Drv_SaveSysParam();
    }
  }
  gBS->FreePool(Backup);
  return Result;
}

INT32 Drv_InitSysParam(CONST SYS_PARAM_DESC *Descriptor, CONST CHAR8 *DefaultBootLine) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State == NULL || Descriptor == NULL || DefaultBootLine == NULL) return -1;
  if (State->bUp) return 0;

  State->Drv_spSysParam = *Descriptor;
  InternalSetMem(State->szDefaultBootLine, sizeof(State->szDefaultBootLine), 0);
  InternalCopyMem(State->szDefaultBootLine, DefaultBootLine,
                  AsciiStrnLen(DefaultBootLine, sizeof(State->szDefaultBootLine) - 1));
  if (State->pucRecord == NULL) {
    State->pucRecord = (UINT8 *)AllocateRecord();
    if (State->pucRecord == NULL) return SYS_PARAM_NO_MEMORY;
  }
  UINT8 *Record = State->pucRecord;
  InternalSetMem(Record, SYS_PARAM_SIZE, 0);

  // A copy that cannot be read at all is not known to be invalid: nothing
  // is written over it (the defaults would replace good parameters).
  INT32 Result = FlashWindowRead(Record, Descriptor->MainSysAddr, SYS_PARAM_SIZE);
  if (Result != 0) return Result;
  if (SysParamValid(Record)) {
    Result = ReconcileWithBackup(Record);
  } else {
    Result = FlashWindowRead(Record, Descriptor->BakSysAddr, SYS_PARAM_SIZE);
    if (Result != 0) return Result;
    Result = SysParamValid(Record) ? Drv_SaveSysParam() : Drv_SetSysParamDefault();
  }

  if (Result == 0 && Descriptor->ulNeIdFromHardware == 1) {
    UINT32 NeId = Drv_GetNeId();
    if (SysParamWord(Record, SP_OFF_NE_ID) != SP_TAG_NE_ID || SysParamWord(Record, SP_OFF_NE_ID + 4) != NeId) {
      SysParamSetPair(Record, SP_OFF_NE_ID, SP_TAG_NE_ID, NeId);
      Result = Drv_SaveSysParam();
    }
  }
  State->bUp = Result == 0;
  return Result;
}

INT32 InitBoardParamAreas(VOID) {
  INT32 Result = Drv_InitSysParam(&mBoardParamDesc, gDefaultBootLine);
  if (Result != 0) DebugPrint(DEBUG_ERROR, "\n\rInit System Param Area is Error , ErrorCode = %x.\n\r", Result);
  INT32 ManuResult = dwInitManuInfoArea(MANU_INFO_BASE, MANU_INFO_MODE);
  if (ManuResult != 0) DebugPrint(DEBUG_ERROR, "\n\rdwInitManuInfoArea is Error , ErrorCode = %x.\n\r", ManuResult);
  return Result != 0 ? Result : ManuResult;
}
