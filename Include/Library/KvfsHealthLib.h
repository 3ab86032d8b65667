// The state of a mounted kvfs device as its block tables describe it: how
// many blocks are used, erased and bad, the spread of the erase counts over
// the blocks still in service, and how many file and directory objects the
// device holds. Making the report reads no flash and changes nothing.
#ifndef KVFS_HEALTH_LIB_H_
#define KVFS_HEALTH_LIB_H_

#include <Uefi/UefiBaseType.h>

typedef struct {
  UINT32 ulBlocks;         // every block of the device's ranges
  UINT32 ulUsedBlocks;     // holding an object's pages or the bad block table
  UINT32 ulErasedBlocks;   // ready for writing
  UINT32 ulBadBlocks;      // taken out of service
  UINT32 ulOtherBlocks;    // between two of those places (in a block copy)
  UINT32 ulMinEraseCount;  // over the blocks that are not bad; 0 when all are
  UINT32 ulMaxEraseCount;
  UINT32 ulDirectories;    // directory objects
  UINT32 ulFiles;          // file objects
} KVFS_HEALTH_REPORT;

// Fills Report for the mounted device named DeviceName (e.g. "cfcard:").
// EFI_INVALID_PARAMETER for a NULL argument, EFI_NOT_FOUND when no device
// of that name is mounted; Report is left alone on failure.
EFI_STATUS KvfsGetHealthReport(CONST CHAR8 *DeviceName, KVFS_HEALTH_REPORT *Report);

#endif  // KVFS_HEALTH_LIB_H_
