// ApplyPackage: brings the FPGA logic, the extended and the base BIOS in
// line with a package held in memory, resets the board when it rewrote a
// BIOS, and otherwise expands the operating-system image to its load
// address.
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Package/PackageFormat.h>

#include "boot/SharedArea.h"
#include "boot/StartupError.h"
#include "package/BackupUpgrade.h"
#include "package/BiosFileCompare.h"
#include "package/BiosFlashArea.h"
#include "package/BiosFlashWrite.h"
#include "package/BiosMemberCheck.h"
#include "package/BoardControl.h"
#include "package/BoardId.h"
#include "package/FpgaUpdate.h"
#include "package/RpsFile.h"
#include "package/Unzip.h"
#include "records/BootLog.h"
#include "records/FlashRecFields.h"

// Waits around the BIOS steps, in delay units.
#define BIOS_STEP_DELAY_UNITS 10
#define BIOS_REBOOT_DELAY_UNITS 100

// Written after a type 1 BIOS update, for the boot ROM of those boards.
#define TYPE1_UPDATE_WORD_ADDRESS 0x40201000u
#define TYPE1_UPDATE_WORD 0x5A5A5A5Au

UINT32 gOsImageLength = 0;

// After a BIOS write the next boots are counted from scratch.
static VOID ResetStartupBookkeeping(VOID) {
  FlashRecResetBackCount();
  SharedAreaWriteBootAttempt(0);
}

static VOID MarkType1Update(VOID) {
  UINT32 Word = TYPE1_UPDATE_WORD;
  FlashItemWrite(TYPE1_UPDATE_WORD_ADDRESS, &Word, sizeof(Word));
  DebugPrint(DEBUG_ERROR, "\r\n set 0x40201000= 0x5a5a5a5a for trebo");
}

// The body in memory for a writer, after the member check; NULL when it is
// refused.
static CONST UINT8 *CheckedBody(UINT32 BodyAddress, UINT32 BodyLength, CONST FLASH_ITEM *Item, CONST CHAR8 *Name) {
  if (BiosMemberCheck(BodyAddress, BodyLength, Item->dwMaxLen, Name) != 0) return NULL;
  return (CONST UINT8 *)PhysMemMap(BodyAddress, BodyLength);
}

// Steps of the extended BIOS: -1 to end ApplyPackage, else 0 with
// *Written set when the flash was rewritten.
static INT32 UpdateExtBios(UINT32 PackageAddress, UINT32 PackageLength, BOOLEAN *Written) {
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nUpdating ExtBios..................................begin\n\r",
           0, 0);
  UINT32 Body = 0;
  UINT32 Length = 0;
  UINT32 Type = BIOS_IMAGE_TYPE2;
  UINT32 Word = getBootFileAddr(PackageAddress, PackageLength, &Body, &Length, &Type);
  DelayUnits(BIOS_STEP_DELAY_UNITS);
  if ((Word & BIOS_CMP_PACKAGE_UNUSABLE) != 0) {
    RecordStartupError(STARTUP_ERROR_EXT_BIOS_UPDATE);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The package file is wrong!\n", 0, 0);
    return -1;
  }
  if (Word == BIOS_CMP_REFUSED) return 0;

  if ((Word & BIOS_CMP_REWRITE) != 0) {
    if (Type == BIOS_IMAGE_TYPE1) {
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC,
               "\nUpdate type1 extbios..............................begin\n", 0, 0);
    } else {
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC,
               "\nUpdate type2 extbios..............................begin\n", 0, 0);
    }
    CONST UINT8 *Image = CheckedBody(Body, Length, &g_struFlashArea.struExtBios, "extbios");
    if (Image == NULL || LoadExtBios(Image, Length) != 0) {
      RecordStartupError(STARTUP_ERROR_EXT_BIOS_UPDATE);
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nUpdate extbios....................................failed",
               0, 0);
      return -1;
    }
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC,
             "\nUpdate extbios....................................done\n\r", 0, 0);
    if (Type == BIOS_IMAGE_TYPE1) SetBiosSoftInfo();
    ResetStartupBookkeeping();
    if (Type == BIOS_IMAGE_TYPE1) MarkType1Update();
    *Written = TRUE;
  }
  if ((Word & BIOS_CMP_FOUND) == 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nCouldn't find extbios file!\n", 0, 0);
  }
  return 0;
}

// Steps of the base BIOS, as UpdateExtBios.
static INT32 UpdateBaseBios(UINT32 PackageAddress, UINT32 PackageLength, BOOLEAN *Written) {
  UINT32 Body = 0;
  UINT32 Length = 0;
  UINT32 Type = BIOS_IMAGE_TYPE2;
  UINT32 Word = getBaseBiosFileAddr(PackageAddress, PackageLength, &Body, &Length, &Type);
  DebugPrint(DEBUG_ERROR, "ulJudgeRet= %x\n", Word);
  DelayUnits(BIOS_STEP_DELAY_UNITS);
  if ((Word & BIOS_CMP_PACKAGE_UNUSABLE) != 0) {
    RecordStartupError(STARTUP_ERROR_BASE_BIOS_UPDATE);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The package file is wrong!\n", 0, 0);
    return -1;
  }
  if (Word == BIOS_CMP_REFUSED) return 0;

  if ((Word & BIOS_CMP_REWRITE) != 0) {
    CONST UINT8 *Image = CheckedBody(Body, Length, &g_struFlashArea.struBaseBios, "BaseBios");
    // A refused member is a bad package at this step; a failed write is not.
    if (Image == NULL) RecordStartupError(STARTUP_ERROR_BASE_BIOS_UPDATE);
    if (Image == NULL || LoadBaseBios(Image, Length) != 0) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
               "\nUpdate BaseBios...................................failed\n\r", 0, 0);
      return -1;
    }
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Update BaseBios...................................done\n\r",
             0, 0);
    ResetStartupBookkeeping();
    if (Type == BIOS_IMAGE_TYPE1) MarkType1Update();
    *Written = TRUE;
  }
  if ((Word & BIOS_CMP_FOUND) == 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nCouldn't find BaseBios file!\n", 0, 0);
  }
  return 0;
}

// Expands the RPS body to the load address.
static INT32 ExpandOsImage(CONST UINT8 *Package, UINT32 PackageLength, UINT32 LoadAddress) {
  UINTN Found = getRPSFileAddr(Package, PackageLength);
  // The board address of the RPS file, or the failure code as it is.
  UINT32 Shown = Found <= RPS_FILE_NOT_FOUND ? (UINT32)Found : PhysMemAddressOf((CONST VOID *)Found);
  DebugPrint(DEBUG_ERROR, "Uncompressing getRPSFileAddr ret %x \r\n", Shown);
  if (Found == RPS_FILE_LENGTH_OR_CRC_ERROR) return APPLY_PACKAGE_RPS_BAD;
  if (Found == RPS_FILE_NOT_FOUND) return APPLY_PACKAGE_NO_RPS;

  CONST SProgramFileHeader_S *Rps = (CONST SProgramFileHeader_S *)Found;
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Uncompressing type %d..............................begin\n\r",
           BYTE_SWAP32(Rps->ulCompressType), 0);
  UINT8 *Destination = (UINT8 *)PhysMemMap(LoadAddress, OS_IMAGE_MAX_LENGTH);
  UINT32 Length = 0;
  if (Destination == NULL || bUnzipPlus(BYTE_SWAP32(Rps->ulLength), (CONST UINT8 *)Rps + PROGRAM_HEADER_SIZE,
                                        Destination, &Length, OS_IMAGE_MAX_LENGTH, UNZIP_METHOD_LZMA) == 0) {
    RecordStartupError(STARTUP_ERROR_RPS_UNCOMPRESS);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nUncompress Rps data error", 0, 0);
    return APPLY_PACKAGE_FAILED;
  }
  gOsImageLength = Length;
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Uncompressing.....................................done\n", 0, 0);
  return APPLY_PACKAGE_DONE;
}

INT32 ApplyPackage(UINT32 PackageAddress, UINT32 LoadAddress, UINT32 PackageLength, INT32 FileKind,
                   INT32 Descriptor) {
  gOsImageLength = 0;
  if (ReadBoardId() == BOARD_ID_1452) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Reboot Source Reg 0x66 =%x \n\r",
             (UINT32)BoardControlRead(BOARD_CONTROL_REBOOT_SOURCE), 0);
  }
  CONST UINT8 *Package = PackageAddress != 0 ? (CONST UINT8 *)PhysMemMap(PackageAddress, PackageLength) : NULL;
  INT32 Fpga = getFpgaFileAddr(Package, PackageLength, FPGA_UPDATE_CHECK_AND_LOAD);
  BackupUpgradeCheck(Fpga == FPGA_UPDATE_DONE, FileKind, Descriptor);

  BOOLEAN Written = FALSE;
  if (UpdateExtBios(PackageAddress, PackageLength, &Written) != 0) return APPLY_PACKAGE_FAILED;
  if (UpdateBaseBios(PackageAddress, PackageLength, &Written) != 0) return APPLY_PACKAGE_FAILED;
  if (Written) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC,
             "\nUpdate Bios.......................................done\nSystem will reboot...\n\r", 0, 0);
    DelayUnits(BIOS_REBOOT_DELAY_UNITS);
    ResetBoard();
  }
  return ExpandOsImage(Package, PackageLength, LoadAddress);
}
