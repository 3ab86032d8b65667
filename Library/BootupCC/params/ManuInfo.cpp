// The manufacturing information area: opened and its header kept; this
// firmware never writes it.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>

#include "params/SysParam.h"
#include "records/BootLog.h"
#include "records/FlashWindow.h"

// dwInitManuInfoArea returns this when the head cannot be read from flash.
#define MANU_INFO_NO_HEAD 0xA009
// The count stored in the descriptor in mode 1 only.
#define MANU_INFO_MAC_UNITS 64u
// The tag compared with the head's first word.
#define MANU_INFO_TAG SIGNATURE_32('U', 'N', 'A', 'M')

static VOID *ManuAllocate(UINTN Size) {
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) return NULL;
  return Buffer;
}

// Returns 0 when the flash protocol is not installed or GetInfo fails.
static UINT32 FlashBlockSize(VOID) {
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  FLASH_ACCESS_INFO Info;
  if (EFI_ERROR(gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash))) return 0;
  if (EFI_ERROR(Flash->GetInfo(Flash, &Info))) return 0;
  return Info.BlockSize;
}

// Logs and returns the error. Buffers allocated earlier stay in the state and are reused on the
// next call.
static INT32 NoMemory(VOID) {
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_MANU_INFO, "dwInitManuInfoArea:malloc is error!\n", 0, 0);
  return SYS_PARAM_NO_MEMORY;
}

INT32 dwInitManuInfoArea(UINT32 BaseAddress, UINT32 Mode) {
  SYS_PARAM_STATE *State = SysParamState();
  if (BaseAddress == 0 || State == NULL) return -1;
  // The guard makes repeat calls return 0 once the area is up. After a failure it is not up, so
  // the next call retries.
  if (State->bManuUp) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_MANU_INFO, "dwInitManuInfoArea:Has been Initialized\n", 0, 0);
    return 0;
  }
  State->ulManuMode = Mode;
  if (State->g_pManuInfoStruc == NULL) {
    State->g_pManuInfoStruc = (MANU_INFO_STRUC *)ManuAllocate(sizeof(MANU_INFO_STRUC));
    if (State->g_pManuInfoStruc == NULL) return NoMemory();
  }
  MANU_INFO_STRUC *Info = State->g_pManuInfoStruc;
  UINT32 BlockSize = FlashBlockSize();
  // These fields are rewritten on every call that gets this far, even when the descriptor was
  // allocated earlier.
  Info->ulBase = BaseAddress;
  Info->ulDataStart = BaseAddress + MANU_INFO_HEAD_SIZE;
  Info->ulDataStart2 = BaseAddress + MANU_INFO_HEAD_SIZE;
  Info->ulUnused = 0xFFFFFFFFu;
  Info->ulBlockSize = BlockSize;
  // Mode 1 keeps the erase block's last 1024 bytes for MAC information. For example, block 0x10000
  // gives ulBlockSize 0xFC00 and dwMacInfoAddr base + 0xFC00.
  if (Mode == 1) {
    Info->ulBlockSize = BlockSize - MANU_INFO_MAC_SIZE;
    Info->ulMacInfoUnits = MANU_INFO_MAC_UNITS;
    Info->dwMacInfoAddr = BaseAddress + BlockSize - MANU_INFO_MAC_SIZE;
    if (State->pucMacInfo == NULL) {
      State->pucMacInfo = (UINT8 *)ManuAllocate(MANU_INFO_MAC_SIZE);
      if (State->pucMacInfo == NULL) return NoMemory();
    }
  }
  // A head kept from an earlier call is not read again.
  if (State->pucManuHead != NULL) {
    State->bManuUp = TRUE;
    return 0;
  }
  UINT8 *Head = (UINT8 *)ManuAllocate(MANU_INFO_HEAD_SIZE);
  if (Head == NULL) return NoMemory();
  // On failure the head is freed and bManuUp stays FALSE.
  if (FlashWindowRead(Head, BaseAddress, MANU_INFO_HEAD_SIZE) != 0) {
    gBS->FreePool(Head);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_MANU_INFO, "dwInitManuInfoArea:Read ManuInfo Head error!\n", 0, 0);
    return MANU_INFO_NO_HEAD;
  }
  // A head without the tag is filled with 0xFF, so later readers see it as erased.
  if (SysParamWord(Head, 0) != MANU_INFO_TAG) InternalSetMem(Head, MANU_INFO_HEAD_SIZE, 0xFF);
  State->pucManuHead = Head;
  State->bManuUp = TRUE;
  return 0;
}

// Returns NULL until dwInitManuInfoArea has kept a head.
CONST UINT8 *ManuInfoHead(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  return State != NULL ? State->pucManuHead : NULL;
}
