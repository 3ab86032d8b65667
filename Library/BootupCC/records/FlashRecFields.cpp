/*
 * Single-field accessors for the boot record. The hid-package helpers read only the main copy with
 * FlashRecRead. The back-count and back-signal helpers use FlashRecGet, which falls back to the
 * backup copy. Each setter reads the record, changes one field and stores both copies with
 * FlashRecPut.
 */
#include "records/FlashRecFields.h"

#include "boot/SearchArray.h"
#include <Library/BootupCCLib.h>
#include "records/BootLog.h"
#include "records/FlashRec.h"

// 0 means a valid copy was read, and -1 means first configuration with the default record filled
// in. Any other result is a read failure.
BOOLEAN FlashRecMayStore(INT32 GetResult) { return GetResult == 0 || GetResult == -1; }

UINT32 FlashRecGetHidRequest(VOID) {
  FlashRec Record;
  UINT32 Request = 0;
  if (FlashRecRead(&Record, FLASHDESC_ADDR) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Read flash des error !", 0, 0);
  } else {
    Request = Record.ulHidPackageRequest;
  }
  // gHidPackageIndex is set even when the read fails, in that case to 0.
  gHidPackageIndex = Request;
  return Request;
}

INT32 FlashRecSetHidStarted(UINT32 Value) {
  FlashRec Record;
  if (FlashRecRead(&Record, FLASHDESC_ADDR) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Read flash des error !", 0, 0);
    return 1;
  }
  Record.ulHidPackageStarted = Value;
  // The result of FlashRecPut is ignored; once the read succeeds this returns 0.
  FlashRecPut(&Record);
  return 0;
}

UINT32 FlashRecGetBackCount(VOID) {
  FlashRec Record;
  // Any failure returns 0, which cannot be told apart from a stored count of 0.
  if (FlashRecGet(&Record) != 0) return 0;
  return Record.ulStartupFailVersionBackCount;
}

VOID FlashRecIncBackCount(VOID) {
  FlashRec Record;
  // A first configuration also returns here, so no count is ever started on the default record.
  if (FlashRecGet(&Record) != 0) return;
  Record.ulStartupFailVersionBackCount++;
  if (FlashRecPut(&Record) == 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "The backcout is %d !\n",
             Record.ulStartupFailVersionBackCount, 0);
  }
}

VOID FlashRecResetBackCount(VOID) {
  FlashRec Record;
  // Unlike the increment, this also stores the first-configuration default with a zero count.
  if (!FlashRecMayStore(FlashRecGet(&Record))) return;
  Record.ulStartupFailVersionBackCount = 0;
  FlashRecPut(&Record);
}

VOID FlashRecClearBackSignal(VOID) {
  FlashRec Record;
  if (!FlashRecMayStore(FlashRecGet(&Record))) return;
  Record.ulStartupFailVersionBackSignal = 0;
  FlashRecPut(&Record);
}

VOID ClearVersionBack(VOID) {
  // The flash signal is cleared before SearchArrayClear runs.
  FlashRecClearBackSignal();
  SearchArrayClear();
}
