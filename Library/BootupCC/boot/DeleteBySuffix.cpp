// Deleting every file of a kind (by the end of its name) from the card
// and from ofs1, as the software list upgrade clears old packages,
// patches and configurations.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Records/SharedArea.h>

#include "boot/BootFlow.h"
#include "boot/KvfsListing.h"
#include "boot/PathText.h"
#include "records/BootLog.h"

// Names are compared up to this many characters.
#define SUFFIX_NAME_LENGTH 63u
// The name buffer size for ofs1 entries; its last byte is forced to NUL after each read.
#define TFFS_ENTRY_NAME_SIZE 100u

// Only the first SUFFIX_NAME_LENGTH characters take part. For example, a 70-character name ending
// in ".cc" is tested by its 63-character head, so the suffix is not seen.
static BOOLEAN NameEndsWith(CONST CHAR8 *Name, CONST CHAR8 *Suffix) {
  CHAR8 Cut[SUFFIX_NAME_LENGTH + 1];
  PathCopy(Cut, sizeof(Cut), Name);
  return AsciiStriEndsWith(Cut, Suffix);
}

static VOID DeleteMatch(CONST CHAR8 *Path) {
  if (FileDelete(Path) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "UniInterfaceDelete file %a failed!\n", Path, 0);
  } else {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "UniInterfaceDelete file %a success!\n", Path, 0);
  }
}

// Lists Directory and deletes every file whose name ends with Suffix. It returns -1 only when this
// directory itself cannot be listed. A subdirectory that is too deep or fails only prints, and the
// walk goes on. KvfsEntryPath drops "." and "..", and paths that do not fit.
static INT32 DeleteKvfsLevel(KVFS_DRIVER_PROTOCOL *Kvfs, CONST CHAR8 *Directory, CONST CHAR8 *Suffix,
                             UINT32 Depth) {
  FileInfoRecord **Entries = KvfsListDirectory(Kvfs, Directory);
  if (Entries == NULL) return -1;
  for (UINTN Index = 0; Entries[Index] != NULL; Index++) {
    CHAR8 Name[KVFS_ENTRY_NAME_SIZE];
    CHAR8 Path[BOOT_PATH_SIZE];
    if (!KvfsEntryPath(Directory, Entries[Index], Name, Path)) continue;
    if (KvfsEntryTypeWord(Entries[Index]) == KVFS_TYPE_WORD_DIRECTORY) {
      // Short-circuit: once Depth + 1 reaches SEARCH_MAX_DEPTH the subdirectory is not listed at
      // all, only reported.
      if (Depth + 1 >= SEARCH_MAX_DEPTH || DeleteKvfsLevel(Kvfs, Path, Suffix, Depth + 1) != 0) {
        DebugPrint(DEBUG_ERROR, "something wrong in search dir: %a!\n", Path);
      }
      continue;
    }
    if (NameEndsWith(Name, Suffix)) DeleteMatch(Path);
  }
  KvfsListingFree(Entries);
  return 0;
}

// Returns -1 for a NULL argument. If the kvfs driver protocol cannot be located, it returns the
// EFI status cast to INT32. Otherwise it returns the top level's result, which ignores failures in
// subdirectories.
INT32 DeleteKvfsFilesBySuffix(CONST CHAR8 *Directory, CONST CHAR8 *Suffix) {
  if (Directory == NULL || Suffix == NULL) return -1;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nStart delete filetype of %a in cfcard\n", Suffix, 0);
  SharedAreaInit(SHARED_AREA_TOP);
  KVFS_DRIVER_PROTOCOL *Kvfs = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gKvfsDriverProtocolGuid, NULL, (VOID **)&Kvfs);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "LocateProtocol:gKvfsDriverProtocolGuid fail!\n");
    return (INT32)Status;
  }
  return DeleteKvfsLevel(Kvfs, Directory, Suffix, 0);
}

// Unlike the kvfs walk, this one is flat: only the entries of Directory itself are tested, with no
// descent into subdirectories. A NULL Directory falls back to ".", and the result is that of
// DirClose.
INT32 DeleteTffsFilesBySuffix(CONST CHAR8 *Directory, CONST CHAR8 *Suffix) {
  if (Suffix == NULL) return -1;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nStart delete filetype of %a in ofs1\n", Suffix, 0);
  if (Directory == NULL) {
    DebugPrint(DEBUG_ERROR, "dirName is NULL\n");
    Directory = ".";
  }
  DirStream *Stream = NULL;
  if (DirOpen(Directory, &Stream) != 0) {
    DebugPrint(DEBUG_ERROR, "Open tffs dir.....................................failed\n");
    return -1;
  }
  CHAR8 *Name = NULL;
  // One pool buffer is reused for every entry name. It is zeroed first, and it is freed only after
  // the stream is closed.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, TFFS_ENTRY_NAME_SIZE, (VOID **)&Name))) {
    DebugPrint(DEBUG_ERROR, "malloc error\n");
    DirClose(Stream);
    return -1;
  }
  InternalSetMem(Name, TFFS_ENTRY_NAME_SIZE, 0);
  while (DirRead(Stream, Name) == 0) {
    Name[TFFS_ENTRY_NAME_SIZE - 1] = '\0';
    // A name of BOOT_PATH_SIZE characters or more is skipped rather than cut, since a shortened
    // name would point at a different file.
    if (KvfsIsDotEntry(Name) || AsciiStrLen(Name) >= BOOT_PATH_SIZE) continue;
    CHAR8 Path[BOOT_PATH_SIZE];
    PathCopy(Path, BOOT_PATH_SIZE, Name);
    if (AddDirToPath(Directory, Path) != 0) continue;
    DebugPrint(DEBUG_INFO, "PathFileNameForFileTFFS: %a!\n", Path);
    if (NameEndsWith(Name, Suffix)) DeleteMatch(Path);
  }
  INT32 Result = DirClose(Stream);
  gBS->FreePool(Name);
  return Result;
}
