/*
 * Enables kvfs snapshots, then sets safe close, just before control passes to the OS image.
 */
#include <Library/KvfsLib.h>

#include "boot/BootFlow.h"
#include "records/BootLog.h"

VOID CloseKvfsForHandOver(VOID) {
  BOOT_LOG(BOOT_DEBUG_PACKAGE_SELECTION, LOG_SOURCE_BIOS_FUNC,
           "kvfs_SetSafeClose and kvfs_SnapShotEnable.........begin\n", 0, 0);
  kvfs_SnapShotEnable();
  kvfs_SetSafeClose();
}
