// SearchBoot: the newest usable package of a device becomes the working
// startup file of the boot record.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"
#include "records/BootLog.h"
#include "records/FlashRec.h"

// Stores Path as the working startup file when it differs (it is checked
// again there); 0 when the record names it now.
static INT32 MakeWorkingStartupFile(CONST CHAR8 *Path) {
  // The record is taken from boot-services pool and given back on every path after the allocation,
  // including the read failure below.
  FlashRec *Record = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(FlashRec), (VOID **)&Record))) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Cannot malloc in SearchBoot!\n", 0, 0);
    return -1;
  }
  INT32 Result = FlashRecGet(Record);
  if (Result != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Read flash rec error %d !\n", Result, 0);
    gBS->FreePool(Record);
    return -1;
  }
  // Only a result of 1 from AutoChangeBootFile leads to a flash write; a failed write is logged
  // and the function still returns 0, so SearchBoot carries on.
  if (AutoChangeBootFile(BOOT_FILE_KIND_STARTUP, Record->stWorkingBootFile.szStartupFile, Path) == 1 &&
      FlashRecPut(Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Write flash rec error at SearchBoot !\n", 0, 0);
  }
  gBS->FreePool(Record);
  return 0;
}

INT32 SearchBoot(CONST CHAR8 *Device) {
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rSearch startup file in %a \n", Device, 0);
  INT32 Result;
  if (AsciiStrCmp(Device, "ofs1:") == 0) {
    Result = SearchTffsDir(Device);
  } else {
    // The card search never clears gFoundBootFiles itself, and it judges its first candidate by
    // whether the startup file is still empty, so it is cleared here; SearchTffsDir clears it on
    // its own.
    InternalSetMem(&gFoundBootFiles, sizeof(gFoundBootFiles), 0);
    Result = SearchKvfsDir(Device);
  }
  if (Result != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
             "\n\rAuto search fail, please check startup file in your storage card!", 0, 0);
    return -1;
  }
  if (gFoundBootFiles.szStartupFile[0] == '\0') {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot find file to boot!\n", 0, 0);
    return -1;
  }
  // The ofs1 search stores a bare entry name and the card search a full path; both pass through
  // AddDirToPath with the device before the record is updated.
  CHAR8 Path[BOOT_PATH_SIZE];
  PathCopy(Path, BOOT_PATH_SIZE, gFoundBootFiles.szStartupFile);
  if (AddDirToPath(Device, Path) != 0) return -1;
  if (MakeWorkingStartupFile(Path) != 0) return -1;
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rSearch startup file in %a/ took time: %ds, Success!\n",
           Device, 0);
  return 0;
}
