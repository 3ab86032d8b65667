// Truncating a file's blocks so that a power cut leaves the old or the new
// file: the new size is first recorded in the file's header page (behind
// the 448 header bytes, outside what readers of the header see); a mount
// that finds the record finishes the truncation. The record is cleared when
// the truncation is done.
#ifndef KVFS_TRUNCATE_H_
#define KVFS_TRUNCATE_H_

#include "KvfsLayout.h"

#define KVFS_TRUNCATE_MAGIC 0x434E5254u  // "TRNC"
#define KVFS_TRUNCATE_OFFSET KVFS_OBJECT_HEADER_BYTES
#define KVFS_TRUNCATE_BYTES 8

// Truncates the file of node File (object ID, father ID, size) to NewSize
// (not above its size). 0 or a status; a failure after the record was
// written leaves the record, and the next mount finishes the truncation.
// Recorded: the record is on flash already (the mount finishing a
// truncation a power cut interrupted).
KVFS_STATUS kvfs_TruncateFileBlocks(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *File, UINT32 NewSize, BOOLEAN Recorded);

// The size recorded in a header page (page_data_size bytes, Length valid),
// or FALSE when it holds no pending truncation.
BOOLEAN kvfs_PendingTruncation(CONST UINT8 *HeaderPage, UINT32 Length, UINT32 *NewSize);

#endif  // KVFS_TRUNCATE_H_
