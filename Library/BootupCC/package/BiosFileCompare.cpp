/*
 * Finds the base or extended BIOS member in a package and returns a result word telling whether
 * its flash item must be rewritten from it. Both entry points pass one table (member id, flash
 * item, messages) to CompareBiosFile. That function maps the package, takes the last matching
 * member, bounds it, and builds image check records from the flash item and from the body.
 * ImagesDiffer then decides between the two records; for the extended BIOS the boot-ROM flag and
 * the refused release are also checked.
 */
#include "package/BiosFileCompare.h"

#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Package/PackageFormat.h>

#include "package/BiosFlashArea.h"
#include "package/BiosImage.h"
#include "package/BootRomFlag.h"
#include "package/PackageLookup.h"
#include "package/PackageMatches.h"
#include "records/BootLog.h"

// What differs between the two comparators: the member, the flash item and
// the messages.
typedef struct {
  // Member id handed to PackageFindMatches.
  UINT32 ulFileId;
  // The flash item whose image the package body is compared against.
  CONST FLASH_ITEM *pItem;
  // TRUE turns on the extended-only steps: the boot-ROM flag check, the refused-release check and
  // the address logs.
  BOOLEAN bExtBios;
  CONST CHAR8 *szParaError;
  CONST CHAR8 *szDescriptionFailed;
  CONST CHAR8 *szOutside;
  CONST CHAR8 *szFlashCheckError;
  CONST CHAR8 *szShortBody;
  CONST CHAR8 *szSumChanged;  // flash and package checksums as values
  CONST CHAR8 *szVersionChanged;
  CONST CHAR8 *szVersionSame;
  CONST CHAR8 *szAddress;  // body address and length
} BIOS_COMPARE;

static CONST BIOS_COMPARE mBaseBiosCompare = {
    PACKAGE_BASE_BIOS_ID,
    &g_struFlashArea.struBaseBios,
    FALSE,
    "\r\ngetBaseBiosFileAddr:para error!",
    "\r\ngetBaseBiosFileAddr:get file description failed!",
    "\r\ngetBaseBiosFileAddr:the BaseBios file at 0x%x lies outside the package!",
    "The Flash BaseBios check err!!\n\r",
    "The BaseBios in the package is shorter than a BIOS image (length %x)!!\n\r",
    "The BaseBios checksum change!!\n\r",
    "The BaseBios version cmp change!!\n\r",
    "The BaseBios version is the same!!\n\r",
    "The BaseBios addr is:0x%x length:%x\n\r",
};

static CONST BIOS_COMPARE mExtBiosCompare = {
    PACKAGE_EXT_BIOS_ID,
    &g_struFlashArea.struExtBios,
    TRUE,
    "\r\ngetBootFileAddr:para error!",
    "\r\ngetBootFileAddr:get file description failed!",
    "\r\ngetBootFileAddr:the extbios file at 0x%x lies outside the package!",
    "The Flash extbios check err!!\n\r",
    "The extbios in the package is shorter than a BIOS image (length %x)!!\n\r",
    "The extbios checksum change!!%x -%x\n\r",
    "The extbios version cmp change!!\n\r",
    "The extBios version is the same!!\n\r",
    "The extbios addr is:%x,length:%x",
};

// Reads the first four bytes of a version text as a little-endian word, used only in the progress
// log.
static UINT32 FirstWord(CONST CHAR8 *Text) { return PackageReadLe32(Text); }

// TRUE (with the message) when the body carries the refused release.
static BOOLEAN ExtBiosRefused(UINT32 BodyAddress) {
  // Maps only the seven release bytes of the body; a body that cannot be mapped counts as not
  // refused.
  CONST CHAR8 *Release = (CONST CHAR8 *)PhysMemMap(BodyAddress + BIOS_RELEASE_OFFSET, BIOS_RELEASE_SIZE);
  if (Release == NULL || InternalCompareMem(Release, EXT_BIOS_REFUSED_RELEASE, BIOS_RELEASE_SIZE) != 0) return FALSE;
  // The rest of the version field, as text.
  CHAR8 Text[BIOS_VERSION_FIELD_SIZE];
  // Length = 12 - (0xB0005 - 0xB0004) = 11, the version field from the release byte to its end;
  // Text holds 12, so the NUL at index 11 fits.
  UINT32 Length = BIOS_VERSION_FIELD_SIZE - (BIOS_RELEASE_OFFSET - BIOS_VERSION_FIELD_OFFSET);
  InternalCopyMem(Text, Release, Length);
  Text[Length] = '\0';
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
           "The extbios in the package is unsuitable. ExtBios version is: %a! \r\n", Text, 0);
  return TRUE;
}

// Decides between the flash and the package image (both checked). Returns
// TRUE when they differ.
static BOOLEAN ImagesDiffer(CONST BIOS_COMPARE *Compare, BOOLEAN FlashChecked, CONST BIOS_IMAGE_INFO *Flash,
                            CONST BIOS_IMAGE_INFO *Package) {
  // The extended BIOS is rewritten whenever the boot-ROM flag is not valid, before any checksum or
  // version is looked at.
  if (Compare->bExtBios) {
    UINT32 Flag = BootRomFlagRead();
    if (Flag != BOOT_ROM_FLAG_VALID) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
               "The extbios write was not completed (boot-ROM flag %x)!!\n\r", Flag, 0);
      return TRUE;
    }
  }
  // When the flash image could not be read, the images count as different, so the flash is
  // rewritten.
  if (!FlashChecked) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, Compare->szFlashCheckError, 0, 0);
    return TRUE;
  }
  // The checksum is tested first and the version text second; a change in either one is enough for
  // a rewrite.
  if (Flash->ulSum != Package->ulSum) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, Compare->szSumChanged, Flash->ulSum, Package->ulSum);
    return TRUE;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "FLASH ver:%x  CC ver:%x\n\r", FirstWord(Flash->acVersion),
           FirstWord(Package->acVersion));
  // Only equal sums together with equal version text lead to no rewrite.
  if (BiosVersionCompare(Flash->acVersion, Package->acVersion) != 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, Compare->szVersionChanged, 0, 0);
    return TRUE;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, Compare->szVersionSame, 0, 0);
  return FALSE;
}

static UINT32 CompareBiosFile(CONST BIOS_COMPARE *Compare, UINT32 PackageAddress, UINT32 PackageLength,
                              UINT32 *BodyAddress, UINT32 *BodyLength, UINT32 *ImageType) {
  // The type is set to 2 before any check, so every later return leaves a defined type whenever
  // ImageType is given.
  if (ImageType != NULL) *ImageType = BIOS_IMAGE_TYPE2;
  // A package address of 0 is never mapped; it is reported as a parameter error.
  CONST VOID *Package = PackageAddress != 0 ? PhysMemMap(PackageAddress, PackageLength) : NULL;
  if (Package == NULL || BodyAddress == NULL || BodyLength == NULL || ImageType == NULL) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, Compare->szParaError, 0, 0);
    return BIOS_CMP_PACKAGE_UNUSABLE;
  }
  CONST LOAD_FILE_HEADER_S *Header = NULL;
  CONST LOAD_FILE_DESC_S *ExtDesc = NULL;
  UINT32 ExtFileNum = 0;
  if (GetExtFileDescription(Package, PackageLength, &Header, &ExtDesc, &ExtFileNum) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, Compare->szDescriptionFailed, 0, 0);
    return BIOS_CMP_PACKAGE_UNUSABLE;
  }

  PACKAGE_MATCH Matches[PACKAGE_MATCHES_MAX];
  // A count of 0 returns BIOS_CMP_NOT_FOUND (0) with the body outputs untouched.
  UINT32 Count = PackageFindMatches(Header, ExtDesc, ExtFileNum, Compare->ulFileId, Matches);
  if (Count == 0) return BIOS_CMP_NOT_FOUND;
  // When several members match, the last one is used.
  CONST LOAD_FILE_DESC_S *Desc = Matches[Count - 1].pDesc;
  // Descriptor fields are stored big-endian, hence the swaps.
  UINT32 FileOffset = BYTE_SWAP32(Desc->ulFileOffset);
  // Offsets and lengths are covered by the header CRC but checked by none.
  if (!PackageMemberInside(PackageLength, Desc)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, Compare->szOutside, FileOffset, 0);
    return BIOS_CMP_PACKAGE_UNUSABLE;
  }
  // Starts as found and to be rewritten; only an unchanged image clears the rewrite bit later.
  UINT32 Word = BIOS_CMP_FOUND | BIOS_CMP_REWRITE;
  // Example: a package at 0x80000000 with the member at offset 0x1000 has its body at 0x80001160
  // (352-byte header), and an ulFileLen of 0x100160 gives a body length of 0x100000.
  UINT32 FileAddress = PackageAddress + FileOffset;
  *BodyAddress = FileAddress + PROGRAM_HEADER_SIZE;
  *BodyLength = BYTE_SWAP32(Desc->ulFileLen) - PROGRAM_HEADER_SIZE;
  // Address logs are written only for the extended BIOS.
  if (Compare->bExtBios) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nBIOS Addr %x,headLengh:%x", FileAddress,
             PROGRAM_HEADER_SIZE);
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nBIOS length:%x\r\n", *BodyLength, 0);
  }

  BIOS_IMAGE_INFO FlashInfo;
  BIOS_IMAGE_INFO PackageInfo;
  // A failed flash read is not returned here; it is carried in FlashChecked and ImagesDiffer turns
  // it into a rewrite.
  BOOLEAN FlashChecked = GetBiosImageInfo(Compare->pItem->dwFlashItemAddr, &FlashInfo) == 0;
  // A short body falls through with the rewrite bit still set and type 2.
  if (*BodyLength < BIOS_IMAGE_SIZE) {
    // The image check would read past the member, perhaps past the package.
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, Compare->szShortBody, *BodyLength, 0);
  } else if (GetBiosImageInfo(*BodyAddress, &PackageInfo) != 0) {
    // A body that cannot be read as a whole image gets only its version block and a zero sum, and
    // returns at once with type 1 and the rewrite bit set.
    dwCheckPlyExtBios(*BodyAddress, &PackageInfo);
    *ImageType = BIOS_IMAGE_TYPE1;
    return Word;
  } else if (Compare->bExtBios && ExtBiosRefused(*BodyAddress)) {
    // BIOS_CMP_REFUSED is returned alone, without the found bit.
    return BIOS_CMP_REFUSED;
  } else if (!ImagesDiffer(Compare, FlashChecked, &FlashInfo, &PackageInfo)) {
    // This is the only place the rewrite bit is cleared, which leaves BIOS_CMP_FOUND (0x200).
    Word &= ~BIOS_CMP_REWRITE;
  }
  // Reached for short bodies and for fully compared ones, never for type 1 or refused ones.
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, Compare->szAddress, *BodyAddress, *BodyLength);
  return Word;
}

// Base BIOS comparator: no boot-ROM flag and no release check.
UINT32 getBaseBiosFileAddr(UINT32 PackageAddress, UINT32 PackageLength, UINT32 *BodyAddress, UINT32 *BodyLength,
                           UINT32 *ImageType) {
  return CompareBiosFile(&mBaseBiosCompare, PackageAddress, PackageLength, BodyAddress, BodyLength, ImageType);
}

// Extended BIOS comparator, with the boot-ROM flag and refused-release checks.
UINT32 getBootFileAddr(UINT32 PackageAddress, UINT32 PackageLength, UINT32 *BodyAddress, UINT32 *BodyLength,
                       UINT32 *ImageType) {
  return CompareBiosFile(&mExtBiosCompare, PackageAddress, PackageLength, BodyAddress, BodyLength, ImageType);
}
