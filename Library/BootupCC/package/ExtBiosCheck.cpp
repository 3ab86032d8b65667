// The test-mode ExtBios steps that need no network: the repair of a
// damaged flash ExtBios, the comparison with a downloaded image and its
// rewrite (dwCopyPlyExtBios).
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#include "package/BiosFlashArea.h"
#include "package/BootRomFlag.h"
#include "package/ExtBiosWrite.h"
#include "package/ResultWords.h"
#include "records/BootLog.h"

// Characters of a version text the change message shows.
#define VERSION_SHOWN 64u

INT32 ExtBiosFlashCheck(VOID) {
  BIOS_IMAGE_INFO Info;
  return ExtBiosFlashInfo(&Info);
}

BOOLEAN ExtBiosFlashDamaged(VOID) {
  // The flag keeps its writing value after a write that failed or was cut
  // off: the image in flash is then incomplete, whatever it reads.
  return ExtBiosFlashCheck() != 0 || BootRomFlagRead() == BOOT_ROM_FLAG_WRITING;
}

VOID ExtBiosRepair(VOID) {
  if (!ExtBiosFlashDamaged()) return;
  DebugPrint(DEBUG_ERROR, "\nRestore extbios...Please wait\n");
  INT32 Result = RestoreExtBiosFromCc();
  if (Result == 0) {
    DebugPrint(DEBUG_ERROR, "Restored extbios from CC success\n\r");
  } else {
    DebugPrint(DEBUG_ERROR, "Restored extbios from cc failed ret 0x%x", (UINT32)Result);
  }
  Result = RestoreExtBiosFromBackupFile();
  if (Result == 0) {
    DebugPrint(DEBUG_ERROR, "Restored extbios from OFS1 success\n\r");
    FileDelete(EXT_BIOS_BACKUP_PATH);
  } else {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Restored extbios from ofs1/qbx/extbios.qbx failed ret 0x%x\r\n",
             (UINT32)Result, 0);
  }
}

static CONST CHAR16 *WideVersion(CONST CHAR8 *Version, CHAR16 *Wide) {
  UINT32 Index = 0;
  for (; Index < VERSION_SHOWN - 1 && Version[Index] != '\0'; Index++) Wide[Index] = (CHAR16)(UINT8)Version[Index];
  Wide[Index] = 0;
  return Wide;
}

INT32 ExtBiosCompare(CONST UINT8 *Image, UINT32 Length, INT32 *FlashCheck) {
  BIOS_IMAGE_INFO Flash;
  BIOS_IMAGE_INFO Downloaded;
  *FlashCheck = ExtBiosFlashInfo(&Flash);
  // A file shorter than an image is no image: its checksum would cover
  // bytes it does not have.
  if (Image == NULL || Length < BIOS_IMAGE_SIZE) {
    DebugPrint(DEBUG_ERROR, "The CC extbios check err!!\n\r");
    return EXT_BIOS_IMAGE_UNUSABLE;
  }
  BiosImageInfoOf(Image, &Downloaded);
  if (*FlashCheck != 0) {
    DebugPrint(DEBUG_ERROR, "The Flash extbios check err!!\n\r");
    return EXT_BIOS_REWRITE;
  }
  if (Flash.ulSum != Downloaded.ulSum) {
    DebugPrint(DEBUG_ERROR, "The extbios checksum change!!\n\r");
    return EXT_BIOS_REWRITE;
  }
  if (BiosVersionCompare(Flash.acVersion, Downloaded.acVersion) != 0) {
    CHAR16 FlashText[VERSION_SHOWN];
    CHAR16 DownloadedText[VERSION_SHOWN];
    DebugPrint(DEBUG_ERROR, "The extbios version cmp change%s - %s!!\n\r", WideVersion(Flash.acVersion, FlashText),
               WideVersion(Downloaded.acVersion, DownloadedText));
    return EXT_BIOS_REWRITE;
  }
  return EXT_BIOS_SAME;
}

INT32 dwCopyPlyExtBios(CONST UINT8 *Image) {
  CONST FLASH_ITEM *Item = &g_struFlashArea.struExtBios;
  if (BTRM_ValidFlagSet(BTRM_FLAG_WRITING) != 0) return -1;
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return (INT32)Status;
  }
  DebugPrint(DEBUG_ERROR, "dwFlashItemAddr = %x, dwExtBiosMaxLen = %x\n", Item->dwFlashItemAddr, Item->dwMaxLen);
  UINT32 Offset = Item->dwFlashItemAddr - FLASH_MAPPED_BASE;
  Status = Flash->Erase(Flash, Offset, Item->dwMaxLen);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Flash error Error,Status=%r\n", Status);
    return (INT32)Status;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Loading extbios...................................begin\n\r",
           0, 0);
  Status = Flash->Write(Flash, Offset, (VOID *)Image, BIOS_IMAGE_SIZE);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return (INT32)Status;
  }
  ClearBootRomCountWords();
  BTRM_ValidFlagSet(BTRM_FLAG_VALID);
  DelayUnits(1);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Load EXT BIOS OK. \r\n", 0, 0);
  return 0;
}
