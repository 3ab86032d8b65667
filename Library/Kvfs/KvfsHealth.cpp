// The health report of a mounted device, counted from its block nodes.
#include <Library/BaseLib.h>
#include <Library/KvfsLib.h>

#include "KvfsLayout.h"

// Answers three read-only queries about a device found by name: a health report summed over its
// block nodes, the damaged-object records it kept, and a list of per-block states. Each query
// first looks the name up in the device table, where only a slot that is in use and mounted can
// match, and returns EFI_NOT_FOUND when none does. The report and the block-state walk run between
// the device lock calls, but the damaged-object copy does not take the lock. Both list queries
// fill at most Capacity entries yet always return the full count, so a call with Capacity 0 and a
// NULL buffer sizes the buffer.
static KVFS_DEVICE *MountedDeviceNamed(CONST CHAR8 *DeviceName) {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  if (table == NULL) return NULL;  // no kvfs state in this image
  for (UINT32 slot = 0; slot < KVFS_MAX_DEVICES; slot++) {
    // Names are compared exactly and case-sensitively, and the first matching slot wins.
    if (table[slot].ucInUse && table[slot].ucMounted && AsciiStrCmp(table[slot].szName, DeviceName) == 0) {
      return &table[slot];
    }
  }
  return NULL;
}

EFI_STATUS KvfsGetHealthReport(CONST CHAR8 *DeviceName, KVFS_HEALTH_REPORT *Report) {
  if (DeviceName == NULL || Report == NULL) return EFI_INVALID_PARAMETER;
  KVFS_DEVICE *dev = MountedDeviceNamed(DeviceName);
  if (dev == NULL) return EFI_NOT_FOUND;

  // The report is built locally and copied out in one assignment at the end, so the caller's
  // Report is written only on success.
  KVFS_HEALTH_REPORT counts;
  kvfs_MemSet(&counts, sizeof(counts), 0);
  // The reserved count is a constant, not counted from the nodes.
  counts.ulReservedBlocks = KVFS_RESERVED_ERASED;
  counts.ulReadOnly = dev->ucReadOnly;
  counts.ulPageDataBytes = KvfsPds(dev);
  counts.ulDataPages = KvfsDataPages(dev);
  // Min and max are seeded from the first node that is not bad. With no nodes, or only bad ones,
  // both keep the zero from the memset.
  BOOLEAN firstInService = TRUE;
  kvfs_DeviceLock(dev);
  for (UINT32 i = 0; i < dev->ulNodeCount; i++) {
    CONST KVFS_BLOCK_NODE *node = &dev->pNodes[i];
    // Every node counts here, bad and other ones included.
    counts.ulBlocks++;
    switch (node->ucWhere) {
      case KVFS_NODE_USED:
        counts.ulUsedBlocks++;
        // One header block per object; data blocks and the bad block
        // table are not objects.
        if (node->ucType == KVFS_TYPE_DIR) counts.ulDirectories++;
        if (node->ucType == KVFS_TYPE_FILE) counts.ulFiles++;
        break;
      case KVFS_NODE_ERASED: counts.ulErasedBlocks++; break;
      case KVFS_NODE_BAD: counts.ulBadBlocks++; break;
      default: counts.ulOtherBlocks++; break;
    }
    // A bad block's count says nothing about the wear of the card.
    if (node->ucWhere == KVFS_NODE_BAD) continue;
    if (firstInService || node->ulEraseCount < counts.ulMinEraseCount) counts.ulMinEraseCount = node->ulEraseCount;
    if (firstInService || node->ulEraseCount > counts.ulMaxEraseCount) counts.ulMaxEraseCount = node->ulEraseCount;
    firstInService = FALSE;
  }
  kvfs_DeviceUnLock(dev);
  *Report = counts;
  return EFI_SUCCESS;
}

EFI_STATUS KvfsGetDamagedObjects(CONST CHAR8 *DeviceName, KVFS_DAMAGED_OBJECT *Objects, UINT32 Capacity,
                                 UINT32 *Count) {
  if (DeviceName == NULL || Count == NULL || (Objects == NULL && Capacity != 0)) return EFI_INVALID_PARAMETER;
  KVFS_DEVICE *dev = MountedDeviceNamed(DeviceName);
  if (dev == NULL) return EFI_NOT_FOUND;
  // Only the first KVFS_DAMAGE_RECORDS records exist, while the counter keeps growing. With 12
  // damaged objects, 8 kept records and a Capacity of 5, five records are copied and Count is 12.
  UINT32 kept = dev->ulDamagedCount < KVFS_DAMAGE_RECORDS ? dev->ulDamagedCount : KVFS_DAMAGE_RECORDS;
  for (UINT32 i = 0; i < kept && i < Capacity; i++) {
    Objects[i].ulType = dev->astDamaged[i].ulType;
    Objects[i].ulFatherID = dev->astDamaged[i].ulFatherID;
    Objects[i].ulObjectID = dev->astDamaged[i].ulObjectID;
    Objects[i].ulBlock = dev->astDamaged[i].ulBlockNum;
  }
  *Count = dev->ulDamagedCount;
  return EFI_SUCCESS;
}

// Maps node locations onto the public block states. Any location other than used, erased or bad
// reads as other.
static UINT8 BlockState(UINT8 Where) {
  switch (Where) {
    case KVFS_NODE_USED: return KVFS_BLOCK_USED;
    case KVFS_NODE_ERASED: return KVFS_BLOCK_ERASED;
    case KVFS_NODE_BAD: return KVFS_BLOCK_BAD;
    default: return KVFS_BLOCK_OTHER;
  }
}

EFI_STATUS KvfsGetBlockStates(CONST CHAR8 *DeviceName, KVFS_BLOCK_STATE *States, UINT32 Capacity, UINT32 *Count) {
  if (DeviceName == NULL || Count == NULL || (States == NULL && Capacity != 0)) return EFI_INVALID_PARAMETER;
  KVFS_DEVICE *dev = MountedDeviceNamed(DeviceName);
  if (dev == NULL) return EFI_NOT_FOUND;
  kvfs_DeviceLock(dev);
  for (UINT32 i = 0; i < dev->ulNodeCount && i < Capacity; i++) {
    CONST KVFS_BLOCK_NODE *node = &dev->pNodes[i];
    States[i].ulBlock = node->ulBlockNum;
    States[i].ulEraseCount = node->ulEraseCount;
    States[i].ucState = BlockState(node->ucWhere);
    // Only a used block has a content type; every other block reports 0xFF.
    States[i].ucContent = node->ucWhere == KVFS_NODE_USED ? node->ucType : 0xFF;
    States[i].usUnused = 0;
  }
  *Count = dev->ulNodeCount;
  kvfs_DeviceUnLock(dev);
  return EFI_SUCCESS;
}
