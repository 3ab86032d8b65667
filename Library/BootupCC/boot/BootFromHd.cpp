// bootFromHd: boots whatever the working set of the boot record names,
// with the version back to the previous package when a new one keeps
// failing, the hidden test packages, and the search array that keeps a
// failed package from being tried again until power-off.
#include <Library/BaseLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Records/SharedArea.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"
#include "boot/SearchArray.h"
#include "boot/SharedArea.h"
#include "boot/StartupError.h"
#include "records/BootLog.h"
#include "records/FlashRec.h"
#include "records/FlashRecFields.h"
#include "records/SanitizeBootPath.h"

#define VERSION_BACK_COUNT 3u
#define VERSION_BACK_SIGNAL_COUNTING 1u
#define VERSION_BACK_SIGNAL_3 3u

// The path gSelectedPackage points at.
static CHAR8 mSelectedPackage[BOOT_PATH_SIZE];

VOID SelectPackage(CONST CHAR8 *Path) {
  PathCopy(mSelectedPackage, sizeof(mSelectedPackage), Path);
  gSelectedPackage = mSelectedPackage;
}

// The open package of an attempt.
typedef struct {
  CONST CHAR8 *Path;
  INT32 Kind;
  INT32 Descriptor;
} BOOT_PACKAGE;

static VOID ClosePackage(BOOT_PACKAGE *Package, CONST CHAR8 *FailureMessage) {
  if (Package->Descriptor == -1) return;
  if (FileClose(Package->Kind, Package->Descriptor) < 0) DebugPrint(DEBUG_ERROR, FailureMessage);
  Package->Descriptor = -1;
}

// The boot record from the main copy, else the backup; nothing repaired.
static INT32 ReadBootRecord(FlashRec *Record) {
  if (FlashRecRead(Record, FLASHDESC_ADDR) == 0) return 0;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Data error in flash description area!\n", 0, 0);
  if (FlashRecRead(Record, FLASHDESC_BACK_ADDR) == 0) return 0;
  RecordStartupError(STARTUP_ERROR_FLASH_DESC);
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Data error in Bak flash description backup area!\n", 0, 0);
  return -1;
}

// The paf field follows the start file unless it names a paf of its own.
static VOID FollowPafFile(BOOT_FILE_SET *Working, CONST CHAR8 *StartFile) {
  if (Working->szPafFile[0] == '\0' || AsciiStriStr(Working->szPafFile, ".cc") != NULL) {
    PathCopy(Working->szPafFile, BOOT_PATH_SIZE, StartFile);
  }
}

// Chooses the start file into StartFile; -1 when the search array is full.
static INT32 ChooseStartFile(FlashRec *Record, CHAR8 *StartFile) {
  BOOT_FILE_SET *Working = &Record->stWorkingBootFile;
  if (Record->ulStartupFailVersionBackCount < VERSION_BACK_COUNT) {
    PathCopy(StartFile, BOOT_PATH_SIZE, Working->szStartupFile);
    FollowPafFile(Working, StartFile);
    Record->ulStartupFailVersionBackSignal = VERSION_BACK_SIGNAL_COUNTING;
    return 0;
  }
  BOOT_LOG(BOOT_DEBUG_SEARCH_ARRAY, LOG_SOURCE_BIOS_FUNC, "\r\nThe Search Array..................................begin\n",
           0, 0);
  if (SearchArrayAdd(Working->szStartupFile) != 0) {
    RecordStartupError(STARTUP_ERROR_RECORD_FULL);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The search array is full!\n", 0, 0);
    return -1;
  }
  CONST CHAR8 *Previous = Record->stPreBootFile.szStartupFile;
  DebugPrint(DEBUG_ERROR, "The prebootFile is: %a\n", Previous);
  DebugPrint(DEBUG_ERROR, "strlen( ( const char* )pucStartFile ) = %x\n", (UINT32)AsciiStrLen(Previous));
  BOOT_LOG(BOOT_DEBUG_SEARCH_ARRAY, LOG_SOURCE_BIOS_FUNC, "The prebootFile is: %a\n", Previous, 0);
  Record->ulStartupFailVersionBackCount = 0;
  if (SearchArrayContains(Previous)) {
    // The previous version failed too: the start file is refused below.
    PathCopy(StartFile, BOOT_PATH_SIZE, Working->szStartupFile);
    return 0;
  }
  InternalCopyMem(Working->szStartupFile, Previous, BOOT_PATH_SIZE);
  BOOT_LOG(BOOT_DEBUG_SEARCH_ARRAY, LOG_SOURCE_BIOS_FUNC, "The version back signal is: %d\n",
           Record->ulStartupFailVersionBackSignal, 0);
  if (Record->ulStartupFailVersionBackSignal == VERSION_BACK_SIGNAL_3) {
    Record->ulStartupFailVersionBackSignal = VERSION_BACK_SIGNAL_COUNTING;
  }
  PathCopy(StartFile, BOOT_PATH_SIZE, Working->szStartupFile);
  FollowPafFile(Working, StartFile);
  return 0;
}

// The start file's own checks before it is opened; 0 when it may be used.
static INT32 CheckStartFile(CONST CHAR8 *StartFile) {
  if (SearchArrayContains(StartFile)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The start file %a has been Loaded!\n", StartFile, 0);
    return -1;
  }
  if (BSP_FileCheck(StartFile) != 0) {
    DebugPrint(DEBUG_ERROR, "The stWorkingBootFile is not ok!\n");
    return -1;
  }
  if (PathStartsWith(StartFile, "cfcard:") && !PathStartsWith(StartFile, "cfcard:/")) {
    RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The start file path is fail!\n", 0, 0);
    return -1;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nThe cfg start file is %a \n", StartFile, 0);
  if (gCfcardUnusable != 0 && PathStartsWith(StartFile, "cfcard:")) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The cfcard: had bad,the path can't startup!\n", 0, 0);
    return -1;
  }
  return 0;
}

// A requested hidden test package replaces the start file when it opens
// and passes the file check.
static VOID PreferHiddenPackage(BOOT_PACKAGE *Package) {
  UINT32 Request = FlashRecGetHidRequest();
  if (Request == 0 || SharedAreaReadHiddenMarker() == SHARED_HIDDEN_PACKAGE_FAILED) return;
  CONST CHAR8 *Hidden = HiddenPackagePath(Request);
  INT32 Kind = 0;
  INT32 Descriptor = FileOpen(&Kind, Hidden, FS_O_RDWR, 0);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, "Open the file %a Fail!\n", Hidden);
    FlashRecSetHidStarted(0);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Can not open hid file %a \n", Hidden, 0);
    return;
  }
  if (BSP_FileCheck(Hidden) == 0) {
    ClosePackage(Package, "close kvfs0 File failed!\n");
    Package->Path = Hidden;
    Package->Kind = Kind;
    Package->Descriptor = Descriptor;
    return;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Check hid file %a failed !\n", Hidden, 0);
  BOOT_PACKAGE HiddenFile = {Hidden, Kind, Descriptor};
  ClosePackage(&HiddenFile, "close kvfs0 File failed!\n");
  FlashRecSetHidStarted(0);
}

// A package that failed after it was read: a hidden one is not tried again
// until power-off, and the package tried is excluded from the searches.
static VOID ExcludeFailedPackage(CONST CHAR8 *Package) {
  if (IsHiddenPackage(Package)) {
    BOOT_LOG(BOOT_DEBUG_PACKAGE_SELECTION, LOG_SOURCE_BIOS_FUNC, "The hid package %a start failed! \n", Package, 0);
    FlashRecSetHidStarted(0);
    SharedAreaWriteHiddenMarker(SHARED_HIDDEN_PACKAGE_FAILED);
  }
  SelectPackage(Package);
  if (SearchArrayAdd(Package) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The search array is full!!\n", 0, 0);
  }
}

// Reopens the package for ApplyPackage and learns its length; FALSE when
// it cannot be read again (startup error 4, as for an unreadable file).
static BOOLEAN ReopenPackage(BOOT_PACKAGE *Package, UINT32 *Length) {
  Package->Descriptor = FileOpen(&Package->Kind, Package->Path, FS_O_RDWR, 0);
  if (Package->Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, "open file \"%a\" ERROR!\n", Package->Path);
    RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
    return FALSE;
  }
  INT32 End = FileSeek(Package->Kind, Package->Descriptor, 0, FS_SEEK_END);
  if (End < 0) {
    DebugPrint(DEBUG_ERROR, "SeekKvfs:fail \"%a\".\n", Package->Path);
    RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
    ClosePackage(Package, "close File failed!\n");
    return FALSE;
  }
  *Length = (UINT32)End;
  DebugPrint(DEBUG_ERROR, "ulLen = %x.\n", *Length);
  return TRUE;
}

static INT32 StartPackage(BOOT_PACKAGE *Package) {
  ClosePackage(Package, "close File failed!\n");
  SetBiosSoftInfo();
  if (IsHiddenPackage(Package->Path)) {
    BOOT_LOG(BOOT_DEBUG_PACKAGE_SELECTION, LOG_SOURCE_BIOS_FUNC, "Bios from ofs/CF End!The hid package is %a !\n",
             Package->Path, 0);
    FlashRecSetHidStarted(gHidPackageIndex);
  } else {
    BOOT_LOG(BOOT_DEBUG_PACKAGE_SELECTION, LOG_SOURCE_BIOS_FUNC,
             "\nBios from ofs/CF End!The start normal package is %a !\n", Package->Path, 0);
    FlashRecSetHidStarted(0);
  }
  CloseKvfsForHandOver();
  StartOsImage(OS_IMAGE_LOAD_ADDRESS);
  return 0;
}

INT32 bootFromHd(VOID) {
  gSelectedPackage = NULL;
  DebugPrint(DEBUG_ERROR, "\r\nbootFromHd........................................begin\r\n");
  FlashRec Record;
  if (ReadBootRecord(&Record) != 0) return -1;
  SanitizeBootFileSet(&Record.stWorkingBootFile);
  SanitizeBootFileSet(&Record.stPreBootFile);
  if (SearchArrayIsFull()) {
    RecordStartupError(STARTUP_ERROR_RECORD_FULL);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The Err array is full!\n", 0, 0);
    return -1;
  }
  if (BSP_FileCheck(Record.stWorkingBootFile.szStartupFile) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The stWorkingBootFile is not ok!\n", 0, 0);
    return -1;
  }
  CHAR8 StartFile[BOOT_PATH_SIZE];
  if (ChooseStartFile(&Record, StartFile) != 0) return -1;
  FlashRecPut(&Record);
  DebugPrint(DEBUG_ERROR, "\r\npucStartFile:%a\n", StartFile);
  if (CheckStartFile(StartFile) != 0) return -1;

  DebugPrint(DEBUG_ERROR, "Open the file %a!\n", PathFileNamePart(StartFile));
  BOOT_PACKAGE Package = {StartFile, 0, -1};
  Package.Descriptor = FileOpen(&Package.Kind, StartFile, FS_O_RDWR, 0);
  if (Package.Descriptor == -1) DebugPrint(DEBUG_ERROR, "Open the file %a Fail, Create the File!\n", StartFile);
  PreferHiddenPackage(&Package);
  SelectPackage(Package.Path);
  BOOT_LOG(BOOT_DEBUG_PACKAGE_SELECTION, LOG_SOURCE_BIOS_FUNC, "Start package is %a !\n", Package.Path, 0);

  if (Package.Descriptor != -1 && FileSeek(Package.Kind, Package.Descriptor, 0, FS_SEEK_SET) == -1) {
    DebugPrint(DEBUG_ERROR, "SeekKvfs:fail.\n");
  }
  INT32 Loaded = LoadBootFile(Package.Path, Package.Kind, Package.Descriptor);
  if (Loaded != 0) {
    ClosePackage(&Package, "close kvfs0 File failed!\n");
    // A package that cannot be read is no better at the next source.
    if (Loaded == LOAD_BOOT_FILE_FAILED) ExcludeFailedPackage(Package.Path);
    return -1;
  }
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nbootFromHd........................................done\n", 0,
           0);
  ClosePackage(&Package, "close kvfs0 File failed!\n");
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "boot file is %a !\n", Package.Path, 0);

  UINT32 Length = 0;
  if (!ReopenPackage(&Package, &Length)) return -1;
  if (ApplyPackage(PACKAGE_BUFFER_ADDRESS, OS_IMAGE_LOAD_ADDRESS, Length, Package.Kind, Package.Descriptor) ==
      APPLY_PACKAGE_DONE) {
    return StartPackage(&Package);
  }
  ExcludeFailedPackage(Package.Path);
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The package file is wrong!\n", 0, 0);
  SharedAreaWriteBootAttempt(0);
  ClosePackage(&Package, "close File failed!\n");
  return -1;
}
