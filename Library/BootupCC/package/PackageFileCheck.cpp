// The package file check every boot source applies before it trusts a
// package: the file must be exactly as long as its main header says (the
// header, then the bodies the file table lists). The header CRC is checked
// later, when the package is loaded.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Package/PackageFormat.h>

#include "boot/StartupError.h"
#include "package/PackageLength.h"
#include "records/BootLog.h"
#include "records/SanitizeBootPath.h"

// The main header read to the package buffer; -1 when the file did not open,
// -2 when the header could not be read whole (the file is closed then).
static INT32 ReadMainHeader(CONST CHAR8 *Path, UINT64 *Expected) {
  INT32 Kind = 0;
  INT32 Fd = FileOpen(&Kind, Path, FS_O_RDWR, 0);
  if (Fd < 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nOpen file UP_ERROR!\n", 0, 0);
    return -1;
  }
  LOAD_FILE_HEADER_S *Header = (LOAD_FILE_HEADER_S *)PhysMemMap(PACKAGE_BUFFER_ADDRESS, PACKAGE_MAIN_HEADER_SIZE);
  LedShowReason(LED_REASON_LOADING);
  INT32 Read = Header != NULL ? FileRead(Kind, Fd, Header, PACKAGE_MAIN_HEADER_SIZE) : -1;
  LedShowReason(LED_REASON_BOOTING);
  // A short read leaves part of the file table unread: the lengths summed
  // from it would be meaningless.
  if (Read != (INT32)PACKAGE_MAIN_HEADER_SIZE) {
    RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
    DebugPrint(DEBUG_ERROR, "\r\nRead file header ERROR[ulBinBytes=%x,LOAD_FILE_HEADER_S = %x]!\n", Read,
               PACKAGE_MAIN_HEADER_SIZE);
    FileClose(Kind, Fd);
    return -2;
  }
  *Expected = PackageExpectedLength(Header);
  DebugPrint(DEBUG_ERROR, "\r\nlength = %x", (UINT32)*Expected);
  FileClose(Kind, Fd);
  return 0;
}

// The file's real length from a seek to its end; -1 when it does not open.
static INT32 ReadFileLength(CONST CHAR8 *Path, UINT64 *Length) {
  INT32 Kind = 0;
  INT32 Fd = FileOpen(&Kind, Path, FS_O_RDWR, 0);
  if (Fd < 0) {
    DebugPrint(DEBUG_ERROR, "open \"%a\" fail, please check!\n", Path);
    return -1;
  }
  if (FileSeek(Kind, Fd, 0, FS_SEEK_SET) < 0) DebugPrint(DEBUG_ERROR, "SeekKvfs:fail .\n");
  INT32 End = FileSeek(Kind, Fd, 0, FS_SEEK_END);
  if (End < 0) DebugPrint(DEBUG_ERROR, "SeekKvfs:fail .\n");
  // A failed seek leaves a length no package can have.
  *Length = End < 0 ? (UINT64)-1 : (UINT64)(UINT32)End;
  FileClose(Kind, Fd);
  return 0;
}

INT32 BSP_FileCheck(CONST CHAR8 *Path) {
  if (Path == NULL) {
    DebugPrint(DEBUG_ERROR, "\n The file path is error\n");
    return -1;
  }
  // Paths are taken up to 63 characters, as the boot record holds them.
  CHAR8 FileName[BOOT_PATH_SIZE];
  CopyBootPath(FileName, Path);
  if (FileName[0] == '\0') {
    RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nThe file name is ERROR!\n", 0, 0);
    return -1;
  }
  DebugPrint(DEBUG_INFO, "\npSrcFileName: %a\n", FileName);
  DebugPrint(DEBUG_INFO, "(fullfileName): %a\n", FileName);

  UINT64 Expected = 0;
  if (ReadMainHeader(FileName, &Expected) != 0) return -1;
  UINT64 Real = 0;
  if (ReadFileLength(FileName, &Real) != 0) return -1;
  if (Real == Expected) return 0;
  RecordStartupError(STARTUP_ERROR_PACKAGE_LENGTH);
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\n The file length is ERROR!", 0, 0);
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\n The count length is 0x%x ; The real length is 0x%x!",
           (UINT32)Expected, (UINT32)Real);
  return -1;
}
