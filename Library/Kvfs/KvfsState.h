// Everything kvfs keeps between calls, in one record: the device table, the
// handle and open-object tables, the NAND page device the devices are bound
// to and the handle of the installed driver protocol. The driver that links
// kvfs creates the record at its entry and keeps it in its instance; every
// kvfs routine works on the record created last.
#ifndef KVFS_STATE_H_
#define KVFS_STATE_H_

#include <Library/KvfsLib.h>
#include <Protocol/NandPageDevice.h>

#include "KvfsMount.h"
#include "KvfsObject.h"

struct KVFS_LIB_STATE {
  KVFS_DEVICE astDevice[KVFS_MAX_DEVICES];
  KvfsHandle astHandles[KVFS_MAX_DEVICES][KVFS_HANDLES_PER_DEVICE];
  KvfsObject astObjects[KVFS_MAX_DEVICES][KVFS_OBJECTS_PER_DEVICE];
  // Set when a device is bound; the NAND driver's routines take no
  // interface pointer, so the page layer reaches them through this table.
  NAND_PAGE_DEVICE_PROTOCOL *pstNandPages;
  EFI_HANDLE hDriverProtocol;  // where the kvfs driver protocol is installed
  KVFS_MOUNT_REPORT stCfcardMount;  // what the mount of "cfcard:" found
  BOOLEAN bCfcardMounted;           // KvfsStartCfcard mounted it
};

// The record in use, or NULL before the driver created one.
KVFS_LIB_STATE *kvfs_State(VOID);

#endif  // KVFS_STATE_H_
