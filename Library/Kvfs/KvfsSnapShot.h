// The snapshot kvfs writes at shutdown close: the device's block model
// (every block node with its keys, size and erase count, the bad blocks and
// the erased blocks) as one stream in a chain of type-4 blocks that starts
// at a fixed place, the first good block four blocks into the device's
// first range. The next mount rebuilds the device from it when it is whole
// and current (KvfsSnapShotMount.cpp), else scans and erases the chain like
// any block without object pages.
//
// Stream (little-endian words): begin marker, sequence, the directory,
// file, data block and bad-table node records, the bad blocks, the erased
// blocks (the chain's own blocks last), end marker and check word; its
// length, in the begin marker, covers these. After them, outside that
// length, comes the frontier section the mount's staleness check reads:
// marker, KVFS_SNAPSHOT_FRONTIER_SECTION, the number of node records n,
// flags; per node record in stream order the block's programmed data pages
// (bits 0-15) and its compact flag (bit 16), the data page index + 1 from
// which its pages are void (0: none), the sequence number of its last
// programmed page; then a check word of its own.
#ifndef KVFS_SNAP_SHOT_H_
#define KVFS_SNAP_SHOT_H_

#include "KvfsLayout.h"

#define KVFS_TYPE_SNAPSHOT 4
#define KVFS_SNAPSHOT_MARK 0xFEFAF6F2u
#define KVFS_SNAPSHOT_LAST_LINK 0xFFFFFFFEu
#define KVFS_SNAPSHOT_BAD_SECTION 0xE0
#define KVFS_SNAPSHOT_ERASED_SECTION 0xFF
#define KVFS_SNAPSHOT_START_OFFSET 4  // blocks into the first range
#define KVFS_SNAPSHOT_FRONTIER_SECTION 0xF0

#define KVFS_SNAPSHOT_NODE_RECORD_BYTES 28
#define KVFS_SNAPSHOT_ERASED_RECORD_BYTES 8
#define KVFS_SNAPSHOT_FIXED_BYTES 136  // markers, sequence, six section heads, check word
#define KVFS_SNAPSHOT_END_BYTES 20     // end marker and check word
#define KVFS_SNAPSHOT_FRONTIER_HEAD_BYTES 16
#define KVFS_SNAPSHOT_FRONTIER_RECORD_BYTES 12
#define KVFS_SNAPSHOT_FRONTIER_COMPACT 0x10000u
// Frontier section flag: the bad block table on flash misses a bad block.
#define KVFS_SNAPSHOT_BAD_TABLE_STALE 1u

// XOR of the bytes in bits 0-7, their sum modulo 2^24 in bits 8-31.
static inline UINT32 KvfsSnapShotCheckWord(UINT8 Xor, UINT32 Sum) { return (UINT32)Xor | ((Sum & 0xFFFFFFu) << 8); }

// Writes the device's snapshot: 0, or -1 with the chain's blocks back in
// the erased pool and the flash as after the flush.
INT32 kvfs_SnapShotSave(KVFS_DEVICE *Dev);

// Rebuilds the mounting device (pools allocated, nothing in its lists yet)
// from the snapshot when one is whole and current. Returns what became of
// it (KVFS_MOUNT_SNAPSHOT_*). Used: the chain's blocks are left in the
// snapshot place, *ChainStart first, for the mount to erase. Otherwise the
// device is as it was.
UINT32 kvfs_SnapShotMount(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE **ChainStart);

#endif  // KVFS_SNAP_SHOT_H_
