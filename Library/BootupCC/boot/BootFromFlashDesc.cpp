// BootFromFlashDesc: the last confirmed set becomes the working set again,
// and bcf.txt is brought in line with the record.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>

#include "boot/BootFlow.h"
#include "boot/SearchArray.h"
#include "records/BootLog.h"
#include "records/FlashRec.h"

// Opens the boot configuration file read-write and has FlashRecToBcf write the record into it.
// FileOpen fills Kind, and the later calls need that value. A failed open only prints and returns,
// and a failed close only prints.
static VOID RefreshBootConfigFile(VOID) {
  INT32 Kind = 0;
  INT32 Descriptor = FileOpen(&Kind, BOOT_CONFIG_PATH, FS_O_RDWR, 0);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, "Can not open bcf!\n");
    return;
  }
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rRefresh bcf by startup file found from cfcard:/.", 0, 0);
  FlashRecToBcf(Kind, Descriptor);
  INT32 Closed = FileClose(Kind, Descriptor);
  if (Closed < 0) DebugPrint(DEBUG_ERROR, "close kvfs0 File failed!retVal:%x\n", (UINT32)Closed);
}

// Returns 0 once the current set has been copied over the working set and stored. It returns -1
// when the record cannot be read, when the current start file fails BSP_FileCheck, when that file
// is already in the search array, or when the write or the read-back fails.
INT32 BootFromFlashDesc(VOID) {
  FlashRec Record;
  if (FlashRecGet(&Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nFlash Read fail!\r\n", 0, 0);
    return -1;
  }
  CONST CHAR8 *Current = Record.stCurrentBootFile.szStartupFile;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
           "\r\n( ( char* )sFlashRec.stCurrentBootFile.szStartupFile ) : %a\r\n", Current, 0);
  if (BSP_FileCheck(Current) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "File Check fail!\r\n", 0, 0);
    return -1;
  }
  if (SearchArrayContains(Current)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The CC File had beed Loaded!\r\n", 0, 0);
    return -1;
  }
  // Copies the whole BOOT_FILE_SET, so every path of the current set replaces the working one.
  InternalCopyMem(&Record.stWorkingBootFile, &Record.stCurrentBootFile, sizeof(BOOT_FILE_SET));
  if (FlashRecPut(&Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Flash Write fail!\r\n", 0, 0);
    return -1;
  }
  // The record is read back after the write; a failed read-back fails the call even though the
  // write went through.
  if (FlashRecGet(&Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Flash Read fail!\r\n", 0, 0);
    return -1;
  }
  // The configuration file is refreshed only while the card is usable; otherwise the flash record
  // alone is updated.
  if (gCfcardUnusable == 0) RefreshBootConfigFile();
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nThe Flash Recover OK!\n", 0, 0);
  return 0;
}
