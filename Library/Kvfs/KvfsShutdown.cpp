// Shutdown close: before the operating system takes the board, every open
// file and every mounted device is flushed and kvfs refuses all further
// work, so nothing the firmware still holds in memory can reach the card
// after the hand-over.
#include <Library/KvfsLib.h>

#include "KvfsObject.h"
#include "KvfsPageCache.h"
#include "KvfsSnapShot.h"

VOID kvfs_SnapShotEnable(VOID) { gKvfsSnapShotEnable = 1; }

// Open files keep their handles (the OS never closes them); what a close
// would store is stored now: the modification time and the dirty pages.
static VOID FlushOpenObjects(KVFS_DEVICE *Dev) {
  KvfsObject *objects = kvfs_ObjectTable(Dev->usDevNum);
  for (UINT32 i = 0; objects != NULL && i < KVFS_OBJECTS_PER_DEVICE; i++) {
    if (objects[i].ucInUse && objects[i].openSucc && objects[i].pDev == Dev) kvfs_FlushObject(&objects[i]);
  }
}

UINT32 kvfs_SetSafeClose(VOID) {
  if (g_ulKvfsSafeClose) return 0;
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  for (UINT32 slot = 0; table != NULL && slot < KVFS_MAX_DEVICES; slot++) {
    KVFS_DEVICE *dev = &table[slot];
    if (!dev->ucInUse || !dev->ucMounted || dev->ucReadOnly) continue;
    kvfs_DeviceLock(dev);
    FlushOpenObjects(dev);
    // A snapshot keeps no page tags: the times they carry go into the
    // headers first, and a device where that fails is left to the scan.
    BOOLEAN timesStored = !gKvfsSnapShotEnable || kvfs_StoreTagTimes(dev) == KVFS_OK;
    // A failing device does not keep the others open.
    kvfs_pageCtrl(dev, 0, 0);
    if (gKvfsSnapShotEnable && timesStored) kvfs_SnapShotSave(dev);
    kvfs_DeviceUnLock(dev);
  }
  g_ulKvfsSafeClose = 1;
  return 0;
}
