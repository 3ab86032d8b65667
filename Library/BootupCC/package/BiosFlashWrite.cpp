/*
 * Writes a checked BIOS body into the extended or the base flash item. Both writers bound the
 * length by the item's maximum, write through the flash access protocol and clear the boot-ROM
 * count words after a successful write. The extended writer also brackets its write with the
 * boot-ROM flag: the writing value before the first byte and the valid value after the last.
 * ImagesDiffer in the comparator reads that flag to decide whether to rewrite.
 */
#include "package/BiosFlashWrite.h"

#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#include "package/BiosFlashArea.h"
#include "package/BootRomFlag.h"
#include "package/ResultWords.h"
#include "records/BootLog.h"

INT32 LoadExtBios(CONST UINT8 *Body, UINT32 Length) {
  CONST FLASH_ITEM *Item = &g_struFlashArea.struExtBios;
  // A length of 0 passes this check.
  if (Body == NULL || Length > Item->dwMaxLen) {
    DebugPrint(DEBUG_ERROR, "File Length Error! \r\n");
    return -1;
  }
  // Without the writing value in place an interrupted write would look
  // complete to the boot ROM: no byte is written then.
  if (BTRM_ValidFlagSet(BTRM_FLAG_WRITING) != 0) return -1;

  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return -1;
  }
  DebugPrint(DEBUG_ERROR, "g_struFlashArea.struExtBios.dwFlashItemAddr : %x! \r\n", Item->dwFlashItemAddr);
  DebugPrint(DEBUG_ERROR, "dwBiosMaxLen : %x! \r\n", Item->dwMaxLen);
  DebugPrint(DEBUG_ERROR, "ulLength : %x! \r\n", Length);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Loading bios......................................begin\n\r", 0,
           0);

  // Example: item address 0x404A0000 minus the 0x40000000 base gives flash offset 0x4A0000.
  Status = Flash->Write(Flash, Item->dwFlashItemAddr - FLASH_MAPPED_BASE, (VOID *)Body, Length);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    // The failing EFI status is returned cast to INT32, and the flag keeps its writing value, so
    // the comparator asks for a rewrite at the next boot.
    return (INT32)Status;
  }
  // The count words are cleared only after the whole image has been written.
  ClearBootRomCountWords();
  // The write is marked complete only after every byte is in place, so ImagesDiffer stops asking
  // for a rewrite.
  BTRM_ValidFlagSet(BTRM_FLAG_VALID);
  DelayUnits(1);
  return 0;
}

INT32 LoadBaseBios(CONST UINT8 *Body, UINT32 Length) {
  CONST FLASH_ITEM *Item = &g_struFlashArea.struBaseBios;
  if (Body == NULL || Length > Item->dwMaxLen) {
    DebugPrint(DEBUG_ERROR, "File Length Error! \r\n");
    return -1;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Loading Basebios..................................begin\n\r",
           0, 0);
  // The generic writer turns the mapped item address into the flash offset.
  if (EFI_ERROR(FlashItemWrite(Item->dwFlashItemAddr, Body, Length))) {
    DebugPrint(DEBUG_ERROR, "The update Err!Please update again~~");
    return -1;
  }
  // The base BIOS has no boot-ROM flag step; only the count words are cleared.
  ClearBootRomCountWords();
  DebugPrint(DEBUG_ERROR, "The BaseBios Update Success!");
  return 0;
}
