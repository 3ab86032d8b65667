// AutoChangeBootFile: puts a new value into one path field of a boot file
// set, checking a package before it becomes the startup file.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>

#include "records/BootLog.h"
#include "records/SanitizeBootPath.h"

INT32 AutoChangeBootFile(INT32 Kind, CHAR8 *Destination, CONST CHAR8 *Value) {
  if (Value == NULL || Value[0] == '\0' || Destination == NULL) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "In AutoChangeBootFile() input parameter is incorrect! \n", 0,
             0);
    return 0;
  }
  // The field may fill all its 64 bytes; compare no further.
  if (AsciiStrniCmp(Destination, Value, BOOT_PATH_SIZE) == 0) return 0;
  switch (Kind) {
    case BOOT_FILE_KIND_STARTUP:
      if (BSP_FileCheck(Value) != 0) {
        BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rSet boot file failed!\n", 0, 0);
        return 0;
      }
      break;
    case BOOT_FILE_KIND_PAF:
    case BOOT_FILE_KIND_CFG:
    case BOOT_FILE_KIND_PATCH:
    case BOOT_FILE_KIND_OTHER:
      break;
    default:
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rError parameter.", 0, 0);
      return 0;
  }
  CopyBootPath(Destination, Value);
  return 1;
}
