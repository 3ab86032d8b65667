// Reading a package for a boot: its main header to the package buffer, then
// the members this board needs, with the retries the boot sources share.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Package/PackageFormat.h>

#include "boot/BootFlow.h"
#include "boot/StartupError.h"
#include "records/BootLog.h"

#define READ_BOOT_FILE_TRIES 3

// The main header to the package buffer; a short read fails.
static BOOLEAN ReadMainHeader(INT32 Kind, INT32 Descriptor) {
  LedShowReason(LED_REASON_LOADING);
  VOID *Header = PhysMemMap(PACKAGE_BUFFER_ADDRESS, PACKAGE_MAIN_HEADER_SIZE);
  INT32 Read = Header == NULL ? -1 : FileRead(Kind, Descriptor, Header, PACKAGE_MAIN_HEADER_SIZE);
  LedShowReason(LED_REASON_BOOTING);
  return Read == (INT32)PACKAGE_MAIN_HEADER_SIZE;
}

INT32 LoadBootFile(CONST CHAR8 *Package, INT32 Kind, INT32 Descriptor) {
  if (!ReadMainHeader(Kind, Descriptor)) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "File head error!\n", 0, 0);
    return LOAD_BOOT_FILE_NO_HEADER;
  }
  for (INT32 Try = 0; Try < READ_BOOT_FILE_TRIES; Try++) {
    if (ReadBootFileFromHd(Descriptor, PACKAGE_BUFFER_ADDRESS, Kind) == 0) return 0;
  }
  RecordStartupError(STARTUP_ERROR_PACKAGE_OPEN);
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Read boot file %a failed!\n", Package, 0);
  return LOAD_BOOT_FILE_FAILED;
}
