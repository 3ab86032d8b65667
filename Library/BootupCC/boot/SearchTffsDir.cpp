// The ofs1 search: one directory level, the newest ".cc" file (equal time
// stamps: the last in directory order), checked unless the backup's
// clearing asks for every package.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"
#include "boot/SearchArray.h"
#include "records/BootLog.h"

#define ENTRY_NAME_SIZE 100u

BOOT_FILE_SET gFoundBootFiles;
// Any value but 1 skips BSP_FileCheck and the search-array test, so the newest ".cc" entry is
// taken as it is.
INT32 gSearchCheckFiles = 1;

static BOOLEAN IsDotEntry(CONST CHAR8 *Name) { return AsciiStrCmp(Name, ".") == 0 || AsciiStrCmp(Name, "..") == 0; }

INT32 SearchTffsDir(CONST CHAR8 *Device) {
  InternalSetMem(&gFoundBootFiles, sizeof(gFoundBootFiles), 0);
  DirStream *Stream = NULL;
  if (DirOpen(Device, &Stream) != 0) {
    DebugPrint(DEBUG_ERROR, "Open tffs dir.....................................failed\n");
    return -1;
  }
  CHAR8 *Name = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, ENTRY_NAME_SIZE, (VOID **)&Name))) {
    DebugPrint(DEBUG_ERROR, "malloc error\n");
    DirClose(Stream);
    return -1;
  }
  UINT32 BestTime = 0;
  BOOLEAN AnyPassed = FALSE;
  BOOLEAN LastFailedFirst = FALSE;
  InternalSetMem(Name, ENTRY_NAME_SIZE, 0);
  while (DirRead(Stream, Name) == 0) {
    // The last byte is forced to NUL, so a name that fills the 100-byte buffer still ends inside
    // it.
    Name[ENTRY_NAME_SIZE - 1] = '\0';
    if (IsDotEntry(Name)) continue;
    CHAR8 Path[BOOT_PATH_SIZE];
    if (AsciiStrLen(Name) >= BOOT_PATH_SIZE) continue;
    PathCopy(Path, BOOT_PATH_SIZE, Name);
    if (AddDirToPath(Device, Path) != 0) continue;
    DebugPrint(DEBUG_INFO, "PathFileNameForFileTFFS: %a!\n", Path);
    StatRecord Stat;
    InternalSetMem(&Stat, sizeof(Stat), 0);
    // A failed stat counts as time 0. It still competes while no package has been taken, because
    // BestTime starts at 0 and the test below is "<".
    if (FileStat(Path, &Stat) != 0) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot get file %a state!", Path, 0);
      InternalSetMem(&Stat, sizeof(Stat), 0);
    }
    if (!AsciiStriEndsWith(Name, ".cc")) continue;
    if (Stat.ulModifyTime < BestTime) continue;
    // LastFailedFirst follows only the latest candidate: it is set when that check fails before
    // any check has passed. Example: a.cc fails, then b.cc passes, so it ends FALSE; with a lone
    // failing a.cc the search returns -1.
    LastFailedFirst = FALSE;
    if (gSearchCheckFiles == 1) {
      if (BSP_FileCheck(Path) != 0) {
        BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "%a file is checked fail!\r\n", Name, 0);
        LastFailedFirst = !AnyPassed;
        continue;
      }
      AnyPassed = TRUE;
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "%a file is checked pass!\r\n", Name, 0);
      if (SearchArrayContains(Path)) continue;
    }
    // Only the bare name is stored, and SearchBoot adds the device. BestTime moves only here, so
    // failed or already-tried candidates do not raise the bar.
    PathCopy(gFoundBootFiles.szStartupFile, BOOT_PATH_SIZE, Name);
    BestTime = Stat.ulModifyTime;
  }
  INT32 Result = DirClose(Stream);
  gBS->FreePool(Name);
  return LastFailedFirst ? -1 : Result;
}
