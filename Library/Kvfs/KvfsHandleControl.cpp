// Handle operations the driver protocol has no entry for, for the tools
// that serve the card to a host as a file system: truncation of an open
// file to any size below its own, and a flush that keeps the file open.
#include <Library/KvfsLib.h>

#include "KvfsObject.h"

// The handle's object when the handle may write and kvfs still runs.
static KvfsObject *WritableObject(INT32 Descriptor) {
  if (g_ulKvfsSafeClose) {
    gKvfsErrNo = KVFS_ENO_CLOSED;
    return NULL;
  }
  KvfsHandle *handle = kvfs_GetHandle(Descriptor);
  if (handle == NULL || handle->pObject == NULL) {
    gKvfsErrNo = KVFS_ENO_BAD_HANDLE;
    return NULL;
  }
  if (handle->ulFlags & KVFS_HANDLE_RDONLY) {
    gKvfsErrNo = KVFS_ENO_ACCESS;
    return NULL;
  }
  return handle->pObject;
}

INT32 KvfsTruncateHandle(INT32 Descriptor, UINT32 NewSize) {
  KvfsObject *obj = WritableObject(Descriptor);
  if (obj == NULL) return -1;
  KVFS_DEVICE *dev = obj->pDev;
  kvfs_DeviceLock(dev);
  KVFS_STATUS status = kvfs_TruncateObject(obj, NewSize);
  kvfs_DeviceUnLock(dev);
  return status == KVFS_OK ? 0 : -1;
}

INT32 KvfsFlushHandle(INT32 Descriptor) {
  KvfsObject *obj = WritableObject(Descriptor);
  if (obj == NULL) return -1;
  KVFS_DEVICE *dev = obj->pDev;
  kvfs_DeviceLock(dev);
  KVFS_STATUS status = kvfs_FlushObject(obj);
  kvfs_DeviceUnLock(dev);
  return status == KVFS_OK ? 0 : -1;
}
