/*
 * Writes a whole ExtBios image into its flash item and verifies it. The expected checksum and
 * version are taken from the image before anything changes, then the boot-ROM flag is set to
 * writing and the image is written. The flash record is reread until it parses, and only a match
 * clears the boot-ROM count words and marks the flag valid.
 */
#include "package/ExtBiosWrite.h"

#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#include "package/BiosFlashArea.h"
#include "package/BootRomFlag.h"
#include "package/ResultWords.h"

#define EXT_BIOS_CHECKS 3u

INT32 ExtBiosFlashInfo(BIOS_IMAGE_INFO *Info) {
  return GetBiosImageInfo(g_struFlashArea.struExtBios.dwFlashItemAddr, Info);
}

static BOOLEAN FlashCarries(CONST BIOS_IMAGE_INFO *Expected) {
  BIOS_IMAGE_INFO Flash;
  for (UINT32 Check = 0; Check < EXT_BIOS_CHECKS; Check++) {
    // Only a failed parse is retried; the first record that parses decides the result, so a
    // mismatch is not reread.
    if (ExtBiosFlashInfo(&Flash) != 0) continue;
    return Flash.ulSum == Expected->ulSum && BiosVersionCompare(Flash.acVersion, Expected->acVersion) == 0;
  }
  return FALSE;
}

INT32 ExtBiosWriteVerified(CONST UINT8 *Image) {
  BIOS_IMAGE_INFO Expected;
  BiosImageInfoOf(Image, &Expected);
  if (BTRM_ValidFlagSet(BTRM_FLAG_WRITING) != 0) return EXT_BIOS_WRITE_FAILED;
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (!EFI_ERROR(Status)) {
    Status = Flash->Write(Flash, g_struFlashArea.struExtBios.dwFlashItemAddr - FLASH_MAPPED_BASE, (VOID *)Image,
                          BIOS_IMAGE_SIZE);
  }
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return EXT_BIOS_WRITE_FAILED;
  }
  if (!FlashCarries(&Expected)) return EXT_BIOS_CHECK_FAILED;
  ClearBootRomCountWords();
  BTRM_ValidFlagSet(BTRM_FLAG_VALID);
  return 0;
}
