// The backup of the newest card package on ofs1 (after a software list
// upgrade) and the whole-file copy it uses.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>

#include <Records/SharedArea.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"
#include "records/BootLog.h"

#define FILECOPY_FAILED ((INT32)0x80000015)
#define OFS1_DEVICE "ofs1:"
// Stripping these eight characters turns a card path into the same relative path for ofs1.
#define CFCARD_PREFIX_LENGTH 8u  // "cfcard:/"
#define OFS1_CLEARING_PASSES 10u
#define ENTRY_NAME_SIZE 100u

static INT32 CloseSource(INT32 Kind, INT32 Descriptor) {
  INT32 Closed = FileClose(Kind, Descriptor);
  if (Closed < 0) {
    DebugPrint(DEBUG_ERROR, "close kvfs File failed!ret:%x\n", (UINT32)Closed);
    return FILECOPY_FAILED;
  }
  return 0;
}

INT32 filecopy(CONST CHAR8 *Source, CONST CHAR8 *Destination) {
  INT32 Kind = 0;
  // FileOpen fills in Kind, and every later call on this descriptor passes it back.
  INT32 Descriptor = FileOpen(&Kind, Source, FS_O_RDWR, 0);
  if (Descriptor == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\n [filecopy]Open file UP_ERROR!\n", 0, 0);
    return -1;
  }
  // Seeking to the end gives the size, and the second seek goes back to the start for the read.
  INT32 Size = FileSeek(Kind, Descriptor, 0, FS_SEEK_END);
  if (Size < 0 || FileSeek(Kind, Descriptor, 0, FS_SEEK_SET) == -1) {
    DebugPrint(DEBUG_ERROR, "SeekKvfs:fail .\n");
    CloseSource(Kind, Descriptor);
    return FILECOPY_FAILED;
  }
  // The copy goes through the image load area; the source's size bounds it.
  UINT32 Length = (UINT32)Size;
  UINT8 *Buffer = Length < OS_IMAGE_MAX_LENGTH ? (UINT8 *)PhysMemMap(OS_IMAGE_LOAD_ADDRESS, Length + 1) : NULL;
  // Asking for one byte more than the size means a file that grew after the seek reads longer than
  // Length, which fails the check below.
  INT32 Read = Buffer == NULL ? -1 : FileRead(Kind, Descriptor, Buffer, Length + 1);
  if (Read < 0 || (UINT32)Read != Length) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\n [filecopy]Read file UP_ERROR!\n", 0, 0);
    CloseSource(Kind, Descriptor);
    return FILECOPY_FAILED;
  }
  // The source is closed before the destination is created, and a failed close fails the copy.
  if (CloseSource(Kind, Descriptor) != 0) return FILECOPY_FAILED;

  INT32 DestinationKind = 0;
  INT32 Output = FileRecreate(&DestinationKind, Destination);
  if (Output == -1) {
    DebugPrint(DEBUG_ERROR, "Create File failed!\n");
    return FILECOPY_FAILED;
  }
  INT32 Result = 0;
  INT32 Written = FileWrite(DestinationKind, Output, Buffer, Length);
  if (Written < 0 || (UINT32)Written != Length) {
    DebugPrint(DEBUG_ERROR, "Write File failed!ret:%x\n", (UINT32)Written);
    Result = FILECOPY_FAILED;
  }
  // The output is closed even after a short write, and a failed close takes precedence over the
  // write result. The caller deletes a partial destination.
  INT32 Closed = FileClose(DestinationKind, Output);
  if (Closed < 0) {
    DebugPrint(DEBUG_ERROR, "close File failed!ret:%x\n", (UINT32)Closed);
    return FILECOPY_FAILED;
  }
  return Result;
}

// The first package on ofs1 other than Keep, as a full path in Path; FALSE
// when there is none (or the directory cannot be read).
static BOOLEAN FindOtherOfs1Package(CONST CHAR8 *Keep, CHAR8 *Path) {
  DirStream *Stream = NULL;
  if (DirOpen(OFS1_DEVICE, &Stream) != 0) {
    DebugPrint(DEBUG_ERROR, "Open tffs dir.....................................failed\n");
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  CHAR8 Name[ENTRY_NAME_SIZE];
  while (!Found && DirRead(Stream, Name) == 0) {
    // Forces a terminator in case DirRead filled the whole buffer.
    Name[ENTRY_NAME_SIZE - 1] = '\0';
    // Names of BOOT_PATH_SIZE characters or more are skipped, since the joined path could not hold
    // them.
    if (!AsciiStriEndsWith(Name, ".cc") || AsciiStrLen(Name) >= BOOT_PATH_SIZE) continue;
    PathCopy(Path, BOOT_PATH_SIZE, Name);
    // Finding Keep itself (compared without case), or a name that fails to join, does not end the
    // search; the loop reads on.
    Found = AddDirToPath(OFS1_DEVICE, Path) == 0 && !PathEqualNoCase(Path, Keep);
  }
  DirClose(Stream);
  return Found;
}

// Deletes every package on ofs1 but Keep, one per pass; -1 when packages
// are still there after the last pass.
static INT32 ClearOtherOfs1Packages(CONST CHAR8 *Keep) {
  // Each pass deletes at most one package and then searches the directory afresh. A package whose
  // delete fails is therefore found again and uses up the following passes.
  for (UINT32 Pass = 0; Pass < OFS1_CLEARING_PASSES; Pass++) {
    CHAR8 Path[BOOT_PATH_SIZE];
    if (!FindOtherOfs1Package(Keep, Path)) {
      // Only an empty result on the first pass is logged; an empty result on a later pass means
      // every package was removed.
      if (Pass == 0) BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot find file in OFS1 to delete!\n", 0, 0);
      return 0;
    }
    if (FileDelete(Path) == 0) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nDelete OK\r\n", 0, 0);
    } else {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nDelete fail!\r\n", 0, 0);
    }
  }
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rDelete CC files in OFS1 error .\n", 0, 0);
  return -1;
}

static BOOLEAN SameLength(CONST CHAR8 *First, CONST CHAR8 *Second) {
  // A negative size on either side counts as not equal, since the first size must be non-negative
  // to match.
  INT32 FirstSize = FileGetSize(First);
  return FirstSize >= 0 && FirstSize == FileGetSize(Second);
}

INT32 BackupPackageToOfs1(VOID) {
  SharedAreaInit(SHARED_AREA_TOP);
  if (gCfcardUnusable != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nCfcard init fail!\r\n", 0, 0);
    return -1;
  }
  // Clears the last search's result, so the card search starts from an empty set.
  InternalSetMem(&gFoundBootFiles, sizeof(gFoundBootFiles), 0);
  if (SearchKvfsDir("cfcard:") != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
             "\n\rAuto search file in CFcard fail, please check startup file in your storage card!", 0, 0);
    return -1;
  }
  CHAR8 Source[BOOT_PATH_SIZE];
  CHAR8 Destination[BOOT_PATH_SIZE];
  PathCopy(Source, BOOT_PATH_SIZE, gFoundBootFiles.szStartupFile);
  // For example, "cfcard:/pkg.cc" gives Destination "pkg.cc", which becomes "ofs1:/pkg.cc" below.
  // A source of eight characters or fewer gives an empty name, which AddDirToPath refuses.
  PathCopy(Destination, BOOT_PATH_SIZE, AsciiStrLen(Source) > CFCARD_PREFIX_LENGTH ? Source + CFCARD_PREFIX_LENGTH : "");
  // A full card path passes through AddDirToPath unchanged, and an empty one is refused.
  if (AddDirToPath("cfcard:", Source) != 0 || Source[0] == '\0') {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nAdd path %a fail!\r\n", "cfcard:", 0);
    return -1;
  }
  if (AddDirToPath(OFS1_DEVICE, Destination) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nAdd path %a fail!\r\n", OFS1_DEVICE, 0);
    return -1;
  }
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nBackup %a to %a\r\n", Source, Destination);
  // The old backups go only once the new one is whole: a failed copy
  // leaves them (and removes what it wrote).
  if (filecopy(Source, Destination) != 0 || !SameLength(Source, Destination)) {
    FileDelete(Destination);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rBackup fail!\r\n", 0, 0);
    return -1;
  }
  // Destination is kept while the other ofs1 packages are removed.
  if (ClearOtherOfs1Packages(Destination) != 0) return -1;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rBackup OK!\r\n", 0, 0);
  return 0;
}
