// One entry of the software list: downloaded to the list's download area
// and installed on "cfcard:" by its kind.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>

#include "Upgrade.h"

#define CARD_PREFIX "cfcard:/"
#define CARD_DEVICE "cfcard:"
// "cfcard:/" and the longest entry name.
#define CARD_PATH_SIZE 160u
// How many times a written package is checked before the install fails.
#define PACKAGE_CHECKS 3u
#define PACKAGE_BACKUP_TRIES 3u
// The status of a file that could not be written whole.
#define WRITE_FAILED ((UINT32)-1)

// One entry's install state: its list index for result words, its name, its card path and the size
// downloaded.
typedef struct {
  UINT32 ulIndex;
  CONST CHAR8 *szName;
  CHAR8 szPath[CARD_PATH_SIZE];  // "cfcard:/" + name
  UINT32 ulSize;                 // bytes downloaded
} UPGRADE_ENTRY;

// Exact names are tested before substrings, and ".cc" before ".pat": "x.cc.pat" is a package, and
// "extbios.qbx" is never downloaded.
UINT32 UpgradeKindOf(CONST CHAR8 *Name) {
  if (AsciiStrCmp(Name, "extbios.qbx") == 0) return UPGRADE_KIND_SKIP;
  if (AsciiStrCmp(Name, "VR2786_L1.bin") == 0) return UPGRADE_KIND_FIRMWARE;
  if (AsciiStrCmp(Name, "bcf.txt") == 0) return UPGRADE_KIND_BCF;
  if (AsciiStriStr(Name, ".cc") != NULL) return UPGRADE_KIND_PACKAGE;
  if (AsciiStriStr(Name, ".pat") != NULL) return UPGRADE_KIND_PATCH;
  return UPGRADE_KIND_OTHER;
}

// Every entry downloads to the same fixed area, so an entry's bytes are valid only until the next
// download. ulSize becomes the downloaded length.
static EFI_STATUS Download(UPGRADE_ENTRY *Entry) {
  return FtpDownloadToMemory(SoftwareServerAddress, Entry->szName, &Entry->ulSize, SOFT_LIST_DOWNLOAD_ADDRESS);
}

// The downloaded bytes as the entry's card file (replacing it): 0 or
// WRITE_FAILED.
static UINT32 WriteToCard(CONST UPGRADE_ENTRY *Entry) {
  INT32 Kind = 0;
  INT32 Descriptor = FileRecreate(&Kind, Entry->szPath);
  if (Descriptor < 0) return WRITE_FAILED;
  CONST VOID *Bytes = PhysMemMap(SOFT_LIST_DOWNLOAD_ADDRESS, Entry->ulSize == 0 ? 1 : Entry->ulSize);
  INT32 Written = Entry->ulSize == 0 ? 0 : Bytes == NULL ? -1 : FileWrite(Kind, Descriptor, Bytes, Entry->ulSize);
  INT32 Closed = FileClose(Kind, Descriptor);
  return Written == (INT32)Entry->ulSize && Closed >= 0 ? 0 : WRITE_FAILED;
}

static UINT32 WriteOrFail(CONST UPGRADE_ENTRY *Entry, UINT32 Stage) {
  UINT32 Result = WriteToCard(Entry);
  if (Result == 0) return 0;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "dwCopyFileToFs %a failed!\n", Entry->szName, 0);
  return UpgradeErrorCode(Stage, Entry->ulIndex, Result);
}

// Removes every file with the suffix from the card before the new one is written, so only the
// newest package or patch is left.
static UINT32 DeleteFromCard(CONST UPGRADE_ENTRY *Entry, CONST CHAR8 *Suffix, UINT32 Stage) {
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\n dwDelCfcardFile %a \n", Suffix, 0);
  INT32 Result = DeleteKvfsFilesBySuffix(CARD_DEVICE, Suffix);
  if (Result == 0) return 0;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "dwDelCfcardFile %a failed!\n", Suffix, 0);
  return UpgradeErrorCode(Stage, Entry->ulIndex, (UINT32)Result);
}

// A new package starts with no fallback history: the version back is
// disarmed and the packages that failed since power-up may be tried again.
static VOID ResetBootFallback(VOID) {
  // A record read that returns 0 or -1 is taken as usable and written back. Any other result
  // leaves the flash record untouched, but the search array is still cleared.
  FlashRec Record;
  INT32 Got = FlashRecGet(&Record);
  if (Got == 0 || Got == -1) {
    Record.ulStartupFailVersionBackSignal = 0;
    FlashRecPut(&Record);
  }
  SearchArrayClear();
}

// The package becomes the working set's startup file; the set's other
// files stay as they are.
static VOID SetWorkingStartupFile(CONST CHAR8 *Path) {
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Set BootFiePath  %a \n", Path, 0);
  FlashRec Record;
  INT32 Got = FlashRecGet(&Record);
  if (Got != 0 && Got != -1) return;
  // The record is written back only when AutoChangeBootFile returns 1.
  if (AutoChangeBootFile(BOOT_FILE_KIND_STARTUP, Record.stWorkingBootFile.szStartupFile, Path) == 1 &&
      FlashRecPut(&Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Write flash rec error at SearchBoot !\n", 0, 0);
  }
}

// Checks the written package, fetching and writing it again after a
// failed check: 0 or the last check's result.
static INT32 CheckPackage(UPGRADE_ENTRY *Entry) {
  INT32 Check = -1;
  BOOLEAN RetryFailed = FALSE;
  for (UINT32 Attempt = 0; Attempt < PACKAGE_CHECKS; Attempt++) {
    Check = BSP_FileCheck(Entry->szPath);
    if (Check == 0) break;
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nBSP_FileCheck %a failed!\n", Entry->szPath, 0);
    if (Attempt + 1 == PACKAGE_CHECKS) break;
    RetryFailed = EFI_ERROR(Download(Entry));
    RetryFailed = DeleteKvfsFilesBySuffix(CARD_DEVICE, ".cc") != 0 || RetryFailed;
    RetryFailed = WriteToCard(Entry) != 0 || RetryFailed;
  }
  if (Check == 0 && RetryFailed) Check = -1;
  if (Check == 0) BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "BSP_FileCheck %a ok!\n", Entry->szPath, 0);
  return Check;
}

// Order: old packages are removed, the fallback history is reset, and the package is written and
// checked. It is then backed up to ofs1 with up to 3 tries, and only after that does it become the
// startup file. Any failing step returns before the next one runs.
static UINT32 InstallPackage(UPGRADE_ENTRY *Entry) {
  UINT32 Result = DeleteFromCard(Entry, ".cc", UPGRADE_STAGE_DELETE_PACKAGES);
  if (Result != 0) return Result;
  ResetBootFallback();
  Result = WriteOrFail(Entry, UPGRADE_STAGE_WRITE_PACKAGE);
  if (Result != 0) return Result;
  INT32 Check = CheckPackage(Entry);
  if (Check != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Upgrade %a to cfcard failed!\n", Entry->szPath, 0);
    return UpgradeErrorCode(UPGRADE_STAGE_CHECK_PACKAGE, Entry->ulIndex, (UINT32)Check);
  }
  INT32 Backup = -1;
  for (UINT32 Try = 0; Try < PACKAGE_BACKUP_TRIES && Backup != 0; Try++) Backup = BackupPackageToOfs1();
  if (Backup != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Backup  %a from cfcard to ofs1 fail!\n", Entry->szPath, 0);
    return UpgradeErrorCode(UPGRADE_STAGE_BACKUP_PACKAGE, Entry->ulIndex, (UINT32)Backup);
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Backup  %a from cfcard to ofs1 ok!\n", Entry->szPath, 0);
  SetWorkingStartupFile(Entry->szPath);
  return 0;
}

// Index goes into every result word for this entry. A skipped kind returns 0 without a download;
// every other kind downloads first and then installs by its kind.
UINT32 UpgradeInstallEntry(UINT32 Index, CONST CHAR8 *Name) {
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "%a\n", Name, 0);
  UINT32 Kind = UpgradeKindOf(Name);
  if (Kind == UPGRADE_KIND_SKIP) return 0;
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "dwCheckType is %d\n", Kind, 0);
  UPGRADE_ENTRY Entry;
  Entry.ulIndex = Index;
  Entry.szName = Name;
  Entry.ulSize = 0;
  AsciiStrJoin(Entry.szPath, CARD_PATH_SIZE, CARD_PREFIX, Name);
  EFI_STATUS Status = Download(&Entry);
  if (EFI_ERROR(Status)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Download %a fail\n", Name, 0);
    return UpgradeErrorCode(UPGRADE_STAGE_LIST, Index, (UINT32)Status);
  }
  switch (Kind) {
    case UPGRADE_KIND_PACKAGE:
      return InstallPackage(&Entry);
    // Old patches are deleted before the new one is written; a firmware entry, like every other
    // kind, is only written.
    case UPGRADE_KIND_PATCH: {
      UINT32 Result = DeleteFromCard(&Entry, ".pat", UPGRADE_STAGE_DELETE_PATCHES);
      return Result != 0 ? Result : WriteOrFail(&Entry, UPGRADE_STAGE_WRITE_PATCH);
    }
    case UPGRADE_KIND_BCF:
      return WriteOrFail(&Entry, UPGRADE_STAGE_WRITE_BCF);
    default:
      return WriteOrFail(&Entry, UPGRADE_STAGE_WRITE_FILE);
  }
}
