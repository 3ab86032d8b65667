// What ends every software list upgrade: the done marker in flash after a
// success, and the board reset a minute later whatever the outcome.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#include "NetState.h"
#include "Upgrade.h"

#define RESET_NOTIFY_TPL 29

// Offsets of the two marker blocks, in the order they are written.
static CONST UINT32 mMarkerBlocks[] = {FLASH_UPGRADE_MARKER_BACKUP_OFFSET, FLASH_UPGRADE_MARKER_OFFSET};

// Rewrites one block with the marker as its first word and the rest as it
// was.
static BOOLEAN WriteMarkerBlock(FLASH_ACCESS_PROTOCOL *Flash, UINT32 Offset) {
  CONST UINT8 *Current = (CONST UINT8 *)PhysMemMap(FLASH_MAPPED_BASE + Offset, UPGRADE_DONE_BLOCK_SIZE);
  UINT8 *Block = NULL;
  if (Current == NULL ||
      EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, UPGRADE_DONE_BLOCK_SIZE, (VOID **)&Block))) {
    DebugPrint(DEBUG_ERROR, "malloc ERROR\n");
    return FALSE;
  }
  InternalCopyMem(Block, Current, UPGRADE_DONE_BLOCK_SIZE);
  UINT32 Marker = UPGRADE_DONE_MARKER;
  InternalCopyMem(Block, &Marker, sizeof(Marker));
  EFI_STATUS Status = Flash->Erase(Flash, Offset, UPGRADE_DONE_BLOCK_SIZE);
  if (!EFI_ERROR(Status)) Status = Flash->Write(Flash, Offset, Block, UPGRADE_DONE_BLOCK_SIZE);
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
  gBS->FreePool(Block);
  return !EFI_ERROR(Status);
}

BOOLEAN UpgradeWriteDoneMarker(VOID) {
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return FALSE;
  }
  BOOLEAN Written = FALSE;
  for (UINT32 Index = 0; Index < ARRAY_SIZE(mMarkerBlocks); Index++) {
    Written = WriteMarkerBlock(Flash, mMarkerBlocks[Index]) || Written;
  }
  return Written;
}

static VOID EFIAPI ResetNotify(EFI_EVENT Event, VOID *Context) { ResetBoard(); }

VOID ScheduleReset(VOID) {
  NET_STATE *Net = NetState();
  if (Net == NULL) return;
  if (Net->ResetEvent == NULL) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "gBS->CreateEvent!\n", 0, 0);
    EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, RESET_NOTIFY_TPL, ResetNotify, NULL,
                                         &Net->ResetEvent);
    if (EFI_ERROR(Status)) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "gBS->CreateEvent Failed,Status = %r!\n", Status, 0);
      Net->ResetEvent = NULL;
      return;
    }
  }
  EFI_STATUS Status = gBS->SetTimer(Net->ResetEvent, TimerRelative, UPGRADE_RESET_DELAY);
  if (EFI_ERROR(Status)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "gBS->SetTimer Failed,Status = %r!\n", Status, 0);
  }
}
