// SetBiosSoftInfo: the versions of both BIOSes in flash and this driver's
// build stamp, for the operating system to show.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>

#include "package/BiosFlashArea.h"
#include "package/BiosImage.h"
#include "package/SoftInfo.h"

// The build stamp the table reports, fixed so that a build is reproducible.
#define BIOS_BUILD_DATE "Nov  6 2017"
#define BIOS_BUILD_TIME "14:40:29"

// The version field of the image in the flash item, cut at its first NUL.
static VOID SetVersion(UINT32 Component, CONST FLASH_ITEM *Item) {
  CHAR8 Version[BIOS_VERSION_FIELD_SIZE];
  CONST CHAR8 *Field = (CONST CHAR8 *)PhysMemMap(Item->dwFlashItemAddr + BIOS_VERSION_FIELD_OFFSET,
                                                 BIOS_VERSION_FIELD_SIZE);
  UINT32 Length = 0;
  if (Field != NULL) {
    Length = (UINT32)AsciiStrnLen(Field, BIOS_VERSION_FIELD_SIZE);
    InternalCopyMem(Version, Field, Length);
  }
  dwSetSoftInfo(Component, SOFT_INFO_ITEM_VERSION, Version, Length);
}

VOID SetBiosSoftInfo(VOID) {
  CHAR8 Date[9];
  SoftInfoDateText(BIOS_BUILD_DATE, Date);
  CONST UINT32 Components[] = {SOFT_INFO_COMPONENT_EXT_BIOS, SOFT_INFO_COMPONENT_BASE_BIOS};
  CONST FLASH_ITEM *Items[] = {&g_struFlashArea.struExtBios, &g_struFlashArea.struBaseBios};
  for (UINT32 Index = 0; Index < 2; Index++) {
    SetVersion(Components[Index], Items[Index]);
    dwSetSoftInfo(Components[Index], SOFT_INFO_ITEM_BUILD_DATE, Date, (UINT32)AsciiStrLen(Date));
    dwSetSoftInfo(Components[Index], SOFT_INFO_ITEM_BUILD_TIME, BIOS_BUILD_TIME,
                  (UINT32)AsciiStrLen(BIOS_BUILD_TIME));
  }
}
