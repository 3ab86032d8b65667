// BootFromBcf: the boot configuration file on the card, read into the boot
// record's working set.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "records/BcfParse.h"
#include "records/BootLog.h"
#include "records/FlashRec.h"

#define BCF_DEVICE "cfcard:/"
// The 8 characters of the device prefix plus BOOT_PATH_SIZE. With the 64-byte path field that
// makes 72 bytes.
#define BCF_PATH_SIZE (sizeof(BCF_DEVICE) - 1 + BOOT_PATH_SIZE)

// The text after the first slash or backslash, else after the first colon,
// else all of Name.
static CONST CHAR8 *FileNamePart(CONST CHAR8 *Name) {
  // Slashes are searched first, so "dev:x/bcf.txt" gives "bcf.txt". Only the first separator
  // counts, so "a/b/c.txt" gives "b/c.txt".
  for (CONST CHAR8 *At = Name; *At != '\0'; At++) {
    if (*At == '/' || *At == '\\') return At + 1;
  }
  for (CONST CHAR8 *At = Name; *At != '\0'; At++) {
    if (*At == ':') return At + 1;
  }
  return Name;
}

// "cfcard:/" and the file-name part of Name, cut to the buffer.
static VOID BcfPath(CHAR8 *Path, CONST CHAR8 *Name) {
  CONST CHAR8 *Part = FileNamePart(Name);
  UINTN Prefix = sizeof(BCF_DEVICE) - 1;
  // At most BCF_PATH_SIZE - 1 - 8 characters of the name are kept, which leaves room for the NUL
  // written below.
  UINTN Length = AsciiStrnLen(Part, BCF_PATH_SIZE - 1 - Prefix);
  InternalCopyMem(Path, BCF_DEVICE, Prefix);
  InternalCopyMem(Path + Prefix, Part, Length);
  Path[Prefix + Length] = '\0';
}

// Applies the parsed fields to the boot record's working set and stores
// it when they changed it.
static VOID BcfApply(CONST BOOT_FILE_SET *Parsed, FlashRec *Record) {
  // Record is loaded fresh from flash. Any non-zero result, first configuration's -1 included,
  // ends here without storing anything.
  if (FlashRecGet(Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot get flash description data!", 0, 0);
    return;
  }
  BOOT_FILE_SET *Working = &Record->stWorkingBootFile;
  // Because the working set is cleared first, a field the file does not name ends up empty. Any
  // non-empty parsed value then differs from its field, so AutoChangeBootFile counts it as a
  // change unless its checks refuse it.
  InternalSetMem(Working, sizeof(*Working), 0);
  INT32 Changed = 0;
  INT32 CfgChanged = 0;
  if (Parsed->szStartupFile[0] != '\0') {
    Changed = AutoChangeBootFile(BOOT_FILE_KIND_STARTUP, Working->szStartupFile, Parsed->szStartupFile);
  }
  if (Parsed->szCfgFile[0] != '\0') {
    CfgChanged = AutoChangeBootFile(BOOT_FILE_KIND_CFG, Working->szCfgFile, Parsed->szCfgFile);
  }
  if (Parsed->szPafFile[0] != '\0') {
    // This overwrites Changed, so when both fields are given the paf result decides. For example,
    // an accepted startup file (1) followed by a refused paf (0) gives 0.
    Changed = AutoChangeBootFile(BOOT_FILE_KIND_PAF, Working->szPafFile, Parsed->szPafFile);
  }
  // A patch alone is no reason to store the record.
  if (Parsed->szPatchFile[0] != '\0') {
    AutoChangeBootFile(BOOT_FILE_KIND_PATCH, Working->szPatchFile, Parsed->szPatchFile);
  }
  // Only while the first-configuration marker is set can a changed cfg field alone cause a store.
  BOOLEAN FirstConfig = gFirstConfigMarker == FIRST_CONFIG_MARKER && CfgChanged == 1;
  if (Changed != 1 && !FirstConfig) return;
  if (FlashRecPut(Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Write flash rec error !\n", 0, 0);
    return;
  }
  // gBcfPending and the marker are cleared only after FlashRecPut succeeds.
  gBcfPending = 0;
  if (FirstConfig) gFirstConfigMarker = 0;
}

// Reads, parses and applies the open file.
static VOID BcfProcess(CONST CHAR8 *FileName, INT32 Kind, INT32 Fd, FlashRec *Parsed, FlashRec *Record,
                       CHAR8 *Text) {
  // A failed read is only logged. Text was zeroed by the caller, so if the read stores nothing the
  // text is empty and the "Nothing" branch below handles it.
  INT32 Read = FileRead(Kind, Fd, Text, BCF_FILE_SIZE);
  if (Read < 0) DebugPrint(DEBUG_ERROR, "read kvfs0 File failed!ret:%x\n", Read);
  // Forces a NUL into the last byte, so even a full buffer is a string for printing and parsing;
  // that last byte of the file is lost.
  Text[BCF_FILE_SIZE - 1] = '\0';
  DebugPrint(DEBUG_INFO, "\n\rList file in %a\r\n", FileName);
  DebugPrint(DEBUG_INFO, "%a\r\n", Text);
  if (Text[0] == '\0') {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rNothing in %a!", FileName, 0);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rRecover %a from flash.", FileName, 0);
    return;
  }
  // Parsed starts zeroed, so fields the file does not name stay empty and BcfApply skips them.
  BcfParseText(Text, Parsed);
  BcfApply(&Parsed->stWorkingBootFile, Record);
}

VOID BootFromBcf(CONST CHAR8 *FileName) {
  if (FileName == NULL || FileName[0] == '\0') {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rIn BootFromBcf() filename parameter is incorrect! ", 0, 0);
    return;
  }
  DebugPrint(DEBUG_INFO, "open bcf.txt\n");
  CHAR8 Path[BCF_PATH_SIZE];
  BcfPath(Path, FileName);
  INT32 Kind = 0;
  // FileOpen fills in Kind, which has to be passed back to FileRead and FileClose.
  INT32 Fd = FileOpen(&Kind, Path, FS_O_RDWR, 0);
  if (Fd < 0) {
    DebugPrint(DEBUG_ERROR, "Open \"%a\" ERROR.\n", FileName);
    return;
  }
  FlashRec *Parsed = NULL;
  FlashRec *Record = NULL;
  CHAR8 *Text = NULL;
  // The allocations stop at the first failure. The pointers start as NULL, so the cleanup below
  // frees only what was actually allocated.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(FlashRec), (VOID **)&Parsed)) ||
      EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(FlashRec), (VOID **)&Record)) ||
      EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, BCF_FILE_SIZE, (VOID **)&Text))) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot malloc memory!", 0, 0);
  } else {
    InternalSetMem(Parsed, sizeof(FlashRec), 0);
    InternalSetMem(Record, sizeof(FlashRec), 0);
    InternalSetMem(Text, BCF_FILE_SIZE, 0);
    BcfProcess(FileName, Kind, Fd, Parsed, Record, Text);
  }
  if (Parsed != NULL) gBS->FreePool(Parsed);
  if (Record != NULL) gBS->FreePool(Record);
  if (Text != NULL) gBS->FreePool(Text);
  // The file is closed on every path once it has opened.
  INT32 Closed = FileClose(Kind, Fd);
  if (Closed != 0) DebugPrint(DEBUG_ERROR, "close kvfs0 File failed!retVal:%x\n", Closed);
}
