// The card search: walks "cfcard:" and its subdirectories for the newest
// package that passes the file check and has not failed since power-up.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/KvfsDriver.h>

#include "boot/BootFlow.h"
#include "boot/KvfsListing.h"
#include "boot/PathText.h"
#include "boot/SearchArray.h"
#include "records/BootLog.h"

// The time stamp of the package in gFoundBootFiles.
static UINT32 mBestKvfsTime;

// Result of examining one file of the walk.
typedef enum { FILE_SKIPPED, FILE_TAKEN, FILE_NOT_TAKEN_FIRST, FILE_OPEN_FAILED } FILE_VERDICT;

// Judges one entry of the walk. Only a ".cc" name, in any case, that is strictly newer than
// mBestKvfsTime is checked, so on equal time stamps the first one walked stays. A newer file that
// fails BSP_FileCheck or is already in the search array yields FILE_NOT_TAKEN_FIRST while nothing
// has been taken yet, and FILE_SKIPPED after that.
static FILE_VERDICT ExamineFile(KVFS_DRIVER_PROTOCOL *Kvfs, CONST CHAR8 *Path, CONST CHAR8 *Name) {
  INT32 Descriptor = Kvfs->Open(Kvfs, Path, FS_O_RDWR, 0);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, "openkvfs fail!\n");
    return FILE_OPEN_FAILED;
  }
  FileInfoRecord Info;
  StatRecord Stat;
  InternalSetMem(&Stat, sizeof(Stat), 0);
  // A failed stat leaves time 0, which can never beat mBestKvfsTime because the test is strict and
  // the best starts at 0.
  if (Kvfs->Fstat(Kvfs, Descriptor, &Info, &Stat) < 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot get file %a state!", Name, 0);
    Stat.ulModifyTime = 0;
  }
  FILE_VERDICT Verdict = FILE_SKIPPED;
  if (AsciiStriEndsWith(Name, ".cc")) {
    DebugPrint(DEBUG_ERROR, "fileStat->st_mtime = %x!\n", Stat.ulModifyTime);
    if (Stat.ulModifyTime > mBestKvfsTime) {
      BOOLEAN NothingTaken = gFoundBootFiles.szStartupFile[0] == '\0';
      Verdict = NothingTaken ? FILE_NOT_TAKEN_FIRST : FILE_SKIPPED;
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Checking file %a \r\n", Path, 0);
      if (BSP_FileCheck(Path) != 0) {
        BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "%a file is checked fail!\r\n", Path, 0);
      } else {
        BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "%a file is checked pass!\r\n", Path, 0);
        if (!SearchArrayContainsNoCase(Path)) {
          PathCopy(gFoundBootFiles.szStartupFile, BOOT_PATH_SIZE, Path);
          mBestKvfsTime = Stat.ulModifyTime;
          Verdict = FILE_TAKEN;
        }
      }
    }
  }
  Kvfs->Close(Kvfs, Descriptor);
  return Verdict;
}

// Result is reset at each non-dot entry. It ends as -1 only when an open failed, which also stops
// this level, or when the last file examined was FILE_NOT_TAKEN_FIRST. A subdirectory's own result
// is only logged, and a directory whose Depth + 1 reaches SEARCH_MAX_DEPTH is not entered.
// Example: a.cc failing, then notes.txt, gives 0, since notes.txt resets Result.
static INT32 SearchLevel(KVFS_DRIVER_PROTOCOL *Kvfs, CONST CHAR8 *Directory, UINT32 Depth) {
  FileInfoRecord **Entries = KvfsListDirectory(Kvfs, Directory);
  if (Entries == NULL) return -1;
  INT32 Result = 0;
  for (UINTN Index = 0; Entries[Index] != NULL; Index++) {
    CHAR8 Name[KVFS_ENTRY_NAME_SIZE];
    CHAR8 Path[BOOT_PATH_SIZE];
    BOOLEAN Usable = KvfsEntryPath(Directory, Entries[Index], Name, Path);
    if (KvfsIsDotEntry(Name)) continue;
    Result = 0;
    if (!Usable) continue;
    if (KvfsEntryTypeWord(Entries[Index]) == KVFS_TYPE_WORD_DIRECTORY) {
      if (Depth + 1 >= SEARCH_MAX_DEPTH || SearchLevel(Kvfs, Path, Depth + 1) != 0) {
        DebugPrint(DEBUG_ERROR, "something wrong in search dir: %a!\n", Path);
      }
      continue;
    }
    FILE_VERDICT Verdict = ExamineFile(Kvfs, Path, Name);
    if (Verdict == FILE_OPEN_FAILED) {
      Result = -1;
      break;
    }
    if (Verdict == FILE_NOT_TAKEN_FIRST) Result = -1;
  }
  KvfsListingFree(Entries);
  return Result;
}

INT32 SearchKvfsDir(CONST CHAR8 *Directory) {
  KVFS_DRIVER_PROTOCOL *Kvfs = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, NULL, (VOID **)&Kvfs))) {
    DebugPrint(DEBUG_ERROR, "LocateProtocol:gKvfsDriverProtocolGuid fail!\n");
    return -1;
  }
  // The time stamp is reset for every search; gFoundBootFiles must be cleared by the caller, as
  // SearchBoot does.
  mBestKvfsTime = 0;
  return SearchLevel(Kvfs, Directory, 0);
}
