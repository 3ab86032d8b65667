/*
 * Describes the two BIOS flash items of the boot flash and offers a test for flash-window
 * addresses plus a writer that goes through the flash access protocol.
 */
#include "package/BiosFlashArea.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

// Upper bound on each item's length, checked by the writers before anything is written.
#define BIOS_ITEM_MAX_LENGTH 0x200000u

// Each item holds its maximum length, its mapped address (base plus item offset) and a zero third
// word.
CONST FLASH_AREA g_struFlashArea = {
    {BIOS_ITEM_MAX_LENGTH, FLASH_MAPPED_BASE + FLASH_BASE_BIOS_OFFSET, 0},
    {BIOS_ITEM_MAX_LENGTH, FLASH_MAPPED_BASE + FLASH_EXT_BIOS_OFFSET, 0},
};

BOOLEAN FlashWindowHolds(UINT32 Address) { return Address >= FLASH_MAPPED_BASE && Address <= FLASH_WINDOW_LAST; }

EFI_STATUS FlashItemWrite(UINT32 Address, CONST VOID *Source, UINT32 Length) {
  // Example: 0x404A0000 becomes offset 0x4A0000; an address below the base is passed on unchanged.
  UINT32 Offset = Address >= FLASH_MAPPED_BASE ? Address - FLASH_MAPPED_BASE : Address;
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  // The protocol is looked up again on every call.
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return Status;
  }
  Status = Flash->Write(Flash, Offset, (VOID *)Source, Length);
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "Flash Write Error,Status=%r\n", Status);
  return Status;
}
