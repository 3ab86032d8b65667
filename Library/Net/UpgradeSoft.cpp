// UpgradeSoft: the software list upgrade from the software server.
#include <Library/BaseLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Records/ResultWords.h>

#include "NameList.h"
#include "Upgrade.h"

// The server FetchList passes to FtpDownloadToFile; the array reserves 20 bytes, including the
// terminating NUL.
CONST CHAR8 SoftwareServerAddress[20] = "192.168.1.10";

// Each name slot holds up to SOFT_LIST_NAME_MAX characters plus a NUL, so InstallList's pool is
// SOFT_LIST_MAX_ENTRIES slots of this size.
#define SOFT_LIST_SLOT_SIZE (SOFT_LIST_NAME_MAX + 1)
// The list buffer holds the text, its NUL and room to spare.
#define SOFT_LIST_SPARE 256u
// The fixed read-back failure of the list.
#define SOFT_LIST_UNREADABLE 1u

// Packs a result word: Stage in bits 28 and up, the index in bits 24 and up, and the status kept
// by UPGRADE_STATUS_MASK below. For example, Stage 1 and Index 2 give 0x12000000 ORed with the
// masked status. Every index past UPGRADE_INDEX_MAX reports as UPGRADE_INDEX_MAX, so such entries
// share one code.
UINT32 UpgradeErrorCode(UINT32 Stage, UINT32 Index, UINT32 Status) {
  UINT32 CappedIndex = Index > UPGRADE_INDEX_MAX ? UPGRADE_INDEX_MAX : Index;
  return (Stage << 28) | (CappedIndex << 24) | (Status & UPGRADE_STATUS_MASK);
}

// The list downloaded and read back whole into a pool buffer (the caller
// frees *Text): 0 or the result word.
static UINT32 FetchList(CHAR8 **Text, UINT32 *Size) {
  // On success Size holds the downloaded byte count; it sizes the buffer below and is the length
  // the read-back must match.
  EFI_STATUS Status = FtpDownloadToFile(SoftwareServerAddress, SOFT_LIST_REMOTE_NAME, SOFT_LIST_LOCAL_PATH, Size);
  if (EFI_ERROR(Status)) {
    UINT32 Code = UpgradeErrorCode(UPGRADE_STAGE_LIST, 0, (UINT32)Status);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Load list Fail,No = %x.\n", Code, 0);
    return Code;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Load list OK\n", 0, 0);
  // The buffer is Size plus the spare bytes, zero-filled, and the read is limited to one byte
  // less. The text therefore always ends in a NUL, which the %a log and the parser rely on.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, *Size + SOFT_LIST_SPARE, (VOID **)Text))) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "malloc ERROR\n", 0, 0);
    *Text = NULL;
    return UpgradeErrorCode(UPGRADE_STAGE_LIST, 0, (UINT32)EFI_OUT_OF_RESOURCES);
  }
  InternalSetMem(*Text, *Size + SOFT_LIST_SPARE, 0);
  UINT32 Read = 0;
  INT32 Whole = FileReadAll(SOFT_LIST_LOCAL_PATH, *Text, *Size + SOFT_LIST_SPARE - 1, &Read);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nGetSize = 0x%x\n", *Size, 0);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "%a \n", *Text, 0);
  // Both a failed whole-file read and a short or long count report the same fixed status. The
  // buffer stays allocated for the caller to free.
  if (Whole != 1 || Read != *Size) {
    UINT32 Code = UpgradeErrorCode(UPGRADE_STAGE_LIST, 0, SOFT_LIST_UNREADABLE);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Load list Fail,No = %x.\n", Code, 0);
    return Code;
  }
  return 0;
}

// Splits the list; 0 or the result word of a list that cannot be used.
static UINT32 ParseList(CONST CHAR8 *Text, UINT32 Size, NAME_LIST *List) {
  // The parse fills the slots and sets ulCount, plus ulTooLong when a name is too long; both are
  // read only after this call.
  INT32 Parsed = NameListParse(Text, Size, List);
  if (Parsed == NAME_LIST_TOO_LONG) {
    // Cut short, the name would fetch and install another file.
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The name of entry %d is longer than %d characters\n",
             List->ulTooLong, SOFT_LIST_NAME_MAX);
    return UpgradeErrorCode(UPGRADE_STAGE_LIST, List->ulTooLong, (UINT32)EFI_BAD_BUFFER_SIZE);
  }
  // A truncated list is not an error: the result stays 0 and the first SOFT_LIST_MAX_ENTRIES names
  // are installed.
  if (Parsed == NAME_LIST_TRUNCATED) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The list names more than %d files: only the first %d are installed\n",
             SOFT_LIST_MAX_ENTRIES, SOFT_LIST_MAX_ENTRIES);
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "file number is %d\n", List->ulCount, 0);
  return 0;
}

static UINT32 InstallList(CONST CHAR8 *Text, UINT32 Size) {
  NAME_LIST List;
  // These limits and the slot pool are the only fields set before the parse.
  List.ulMaxNames = SOFT_LIST_MAX_ENTRIES;
  List.ulSlotSize = SOFT_LIST_SLOT_SIZE;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, SOFT_LIST_MAX_ENTRIES * SOFT_LIST_SLOT_SIZE,
                                  (VOID **)&List.pSlots))) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "malloc ERROR\n", 0, 0);
    return UpgradeErrorCode(UPGRADE_STAGE_LIST, 0, (UINT32)EFI_OUT_OF_RESOURCES);
  }
  UINT32 Result = ParseList(Text, Size, &List);
  // The configuration is cleared only once the list has parsed, so an unusable list leaves it
  // untouched. A failed clear is logged and installing goes on.
  if (Result == 0) {
    UINT32 Cleared = ClearCfgFile();
    if (Cleared != 0) BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "ClearCfgFile error dwRet = %x \n", Cleared, 0);
    // The loop stops at the first entry whose install returns nonzero. That word becomes the
    // result, and later entries are not installed.
    for (UINT32 Index = 0; Index < List.ulCount && Result == 0; Index++) {
      Result = UpgradeInstallEntry(Index, NameListAt(&List, Index));
    }
  }
  // The slots are freed on both the success and the failure path.
  gBS->FreePool(List.pSlots);
  return Result;
}

// The result word is written in both cases. The flash done marker is written only after a success,
// and its outcome is not checked.
static VOID ReportResult(UINT32 dwErrorBack) {
  if (dwErrorBack != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "UpgradeSoft failed  dwErrorBack = 0x%x !\n", dwErrorBack, 0);
    ResultWordWrite(UPGRADE_MARKER_WORD, UPGRADE_MARKER_FAILED);
    LedShowReason(LED_REASON_UPGRADE_FAILED);
    return;
  }
  ResultWordWrite(UPGRADE_MARKER_WORD, UPGRADE_MARKER_SUCCEEDED);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "UpgradeSoft.......................................done\n",
           0, 0);
  LedShowReason(LED_REASON_UPGRADE_DONE);
  UpgradeWriteDoneMarker();
}

// Each stage runs only while the word is still 0, so the first failure's word is the one reported
// and returned. ScheduleReset runs whatever the outcome.
UINT32 UpgradeSoft(VOID) {
  UINT32 dwErrorBack = 0;
  LedShowReason(LED_REASON_LOADING);
  EFI_STATUS Status = NetConfigureBoardAddress();
  if (EFI_ERROR(Status)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Dhcp fail. Status=%r\n", Status, 0);
    dwErrorBack = UpgradeErrorCode(UPGRADE_STAGE_ADDRESS, 0, (UINT32)Status);
  }
  CHAR8 *Text = NULL;
  UINT32 Size = 0;
  if (dwErrorBack == 0) dwErrorBack = FetchList(&Text, &Size);
  if (dwErrorBack == 0) dwErrorBack = InstallList(Text, Size);
  // FetchList can leave a buffer allocated even when it fails, so this checks the pointer rather
  // than the result.
  if (Text != NULL) gBS->FreePool(Text);
  ReportResult(dwErrorBack);
  ScheduleReset();
  return dwErrorBack;
}
