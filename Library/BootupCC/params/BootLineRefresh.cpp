// The stored boot line: where it lives in the system parameter area and its
// refresh to the normal form with the board's address.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "params/BootLine.h"
#include "params/SysParam.h"

CONST CHAR8 gDefaultBootLine[] = "mottsec(1,0):vxWorks h=172.16.1.1 e=172.16.255.254:FFFF0000 u=target pw=860 tn=tgt1";

CHAR8 *BootLineGet(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State == NULL || State->pucRecord == NULL) return NULL;
  if (SysParamWord(State->pucRecord, SP_OFF_BOOT_LINE_TAG) != SP_TAG_BOOT_LINE) return NULL;
  return (CHAR8 *)(State->pucRecord + SP_OFF_BOOT_LINE);
}

// The address and mask for the debug log: "%s" takes a UCS-2 string and
// "%lx" a 64-bit value.
static VOID LogBoardAddress(UINT32 Address, UINT32 Mask) {
  CHAR8 Dotted[16];
  AsciiSPrint(Dotted, sizeof(Dotted), "%d.%d.%d.%d", Address >> 24, (Address >> 16) & 0xFF, (Address >> 8) & 0xFF,
              Address & 0xFF);
  CHAR16 Wide[16];
  UINTN Index = 0;
  for (; Dotted[Index] != '\0'; Index++) Wide[Index] = (CHAR16)Dotted[Index];
  Wide[Index] = 0;
  DebugPrint(DEBUG_INFO, "%a", Dotted);
  DebugPrint(DEBUG_INFO, "%s:%lx", Wide, (UINT64)Mask);
}

INT32 BootLineRefresh(UINT32 BoardAddress) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State == NULL || State->pucRecord == NULL) return -1;
  UINT8 *Record = State->pucRecord;
  CHAR8 *Work = NULL;
  BootParams *Params = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, SP_BOOT_LINE_SIZE, (VOID **)&Work))) return BOOT_LINE_NO_MEMORY;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(BootParams), (VOID **)&Params))) {
    gBS->FreePool(Work);
    return BOOT_LINE_NO_MEMORY;
  }

  // The stored item need not hold a NUL: parse a terminated copy of it.
  CONST CHAR8 *Stored = BootLineGet();
  CONST CHAR8 *Source = Stored != NULL ? Stored : State->szDefaultBootLine;
  InternalSetMem(Work, SP_BOOT_LINE_SIZE, 0);
  InternalCopyMem(Work, Source, AsciiStrnLen(Source, BOOT_LINE_MAX_LENGTH));
  BootLineParse(Work, Params);

  UINT32 Mask = Drv_GetSubnetMask();
  LogBoardAddress(BoardAddress, Mask);
  AsciiSPrint(Params->ead, sizeof(Params->ead), "%d.%d.%d.%d:%X", BoardAddress >> 24, (BoardAddress >> 16) & 0xFF,
              (BoardAddress >> 8) & 0xFF, BoardAddress & 0xFF, Mask);

  InternalSetMem(Work, SP_BOOT_LINE_SIZE, 0);
  INT32 Result = BootLineFormat(Work, SP_BOOT_LINE_SIZE, Params);
  if (Result == 0) {
    InternalCopyMem(Record + SP_OFF_BOOT_LINE, Work, SP_BOOT_LINE_SIZE);
    SysParamSetWord(Record, SP_OFF_BOOT_LINE_TAG, SP_TAG_BOOT_LINE);
    SysParamUpdateChecksum(Record);
  }
  gBS->FreePool(Params);
  gBS->FreePool(Work);
  return Result;
}
