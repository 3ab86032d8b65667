// The kvfs driver protocol instance: the eleven entries of
// KVFS_DRIVER_PROTOCOL over the kvfs objects layer; its start-up is
// declared in Library/KvfsLib.h.
#ifndef KVFS_DRIVER_PROTOCOL_INSTANCE_H_
#define KVFS_DRIVER_PROTOCOL_INSTANCE_H_

#include <Library/KvfsLib.h>
#include <Protocol/KvfsDriver.h>

#include "KvfsLayout.h"

#define KVFS_OPEN_PATH_MAX 260  // paths into kvfsOpen are shorter

// The device whose name is a prefix of Path: its number, with the path
// copied into Buffer (KVFS_OPEN_PATH_MAX bytes) and the last character of
// the device name turned into '/'. -1 when no device matches.
INT32 kvfsDevicePathPrase(CONST CHAR8 *Path, CHAR8 *Buffer);
// Open by path with file-API flags and mode (translated to kvfs flags).
INT32 kvfsOpen(CONST CHAR8 *Path, INT32 Flags, INT32 Mode);

// The interface table (one per firmware image).
KVFS_DRIVER_PROTOCOL *KvfsDriverProtocolInstance(VOID);

#endif  // KVFS_DRIVER_PROTOCOL_INSTANCE_H_
