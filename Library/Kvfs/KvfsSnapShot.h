// The snapshot kvfs writes at shutdown close: the device's block model
// (every block node with its keys, size and erase count, the bad blocks and
// the erased blocks) as one stream in a chain of type-4 blocks that starts
// at a fixed place, the first good block four blocks into the device's
// first range. The mount erases the chain like any block without object
// pages; reading the device back from it is not built.
#ifndef KVFS_SNAP_SHOT_H_
#define KVFS_SNAP_SHOT_H_

#include "KvfsLayout.h"

#define KVFS_TYPE_SNAPSHOT 4
#define KVFS_SNAPSHOT_MARK 0xFEFAF6F2u
#define KVFS_SNAPSHOT_LAST_LINK 0xFFFFFFFEu
#define KVFS_SNAPSHOT_BAD_SECTION 0xE0
#define KVFS_SNAPSHOT_ERASED_SECTION 0xFF
#define KVFS_SNAPSHOT_START_OFFSET 4  // blocks into the first range

// Writes the device's snapshot: 0, or -1 with the chain's blocks back in
// the erased pool and the flash as after the flush.
INT32 kvfs_SnapShotSave(KVFS_DEVICE *Dev);

#endif  // KVFS_SNAP_SHOT_H_
