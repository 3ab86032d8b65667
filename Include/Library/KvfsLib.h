// The kvfs library: the NAND flash file system behind "cfcard:". Users
// reach files through the kvfs driver protocol; this is what the driver
// that owns the card calls around it.
#ifndef KVFS_LIB_H_
#define KVFS_LIB_H_

#include <Uefi/UefiBaseType.h>

// kvfs's state (devices, handles, open objects, the bound NAND device)
// belongs to the driver that links the library.
typedef struct KVFS_LIB_STATE KVFS_LIB_STATE;

// Creates the state from pool memory, empty, and makes it the one every
// kvfs routine works on: the driver's entry calls it and keeps the result
// in its instance. NULL when the pool is exhausted.
KVFS_LIB_STATE *KvfsLibStateCreate(VOID);

// Mounts "cfcard:" over the NAND page device of NandCtl (which must be
// loaded) unless it is mounted already (read-only when the chip's
// write-protect line is asserted: see KVFS_MOUNT_FINDINGS), links the objects layer, and
// installs the interface under gKvfsDriverProtocolGuid on a new handle.
// BootAgent only locates the protocol: whichever driver owns the card calls
// this once at start-up, before the first file API call on "cfcard:/".
// EFI_NOT_STARTED before KvfsLibStateCreate, EFI_NOT_FOUND when NandCtl's page device is missing, EFI_DEVICE_ERROR
// when the mount fails, EFI_ALREADY_STARTED when the protocol is installed.
EFI_STATUS KvfsStartCfcard(VOID);
// Uninstalls the interface, closes every handle still open and unmounts
// "cfcard:" (a restart of the card, used by tests and tools).
EFI_STATUS KvfsStopCfcard(VOID);

// What the mount of "cfcard:" by KvfsStartCfcard found that power cuts or
// failing blocks left behind, and mended. A read-only mount (the chip is
// write-protected) mends nothing: the counts say what a writable mount
// would mend, and until then kvfs reads around it (unfinished pages and
// stale copies are never read, damaged pages are reported).
typedef struct {
  UINT32 ulReadOnly;            // 1: mounted read-only, nothing below was done
  UINT32 ulBlank;               // the card was blank and is formatted
  UINT32 ulUnfinishedBlocks;    // blocks rewritten without their unfinished or unreadable pages
  UINT32 ulStaleBlocks;         // superseded or never completed copies of a block, erased
  UINT32 ulCutCopies;           // copies a cut stopped before their source went, rewritten fresh
  UINT32 ulOrphanBlocks;        // blocks of files or directories that are gone, erased
  UINT32 ulUnrecordedBlocks;    // erased blocks whose erase record was missing, erased again
  UINT32 ulRenamesSettled;      // files that a rename cut short had replaced, taken off
  UINT32 ulBadBlocks;           // blocks out of service after the mount
} KVFS_MOUNT_FINDINGS;

// Fills Findings for the "cfcard:" that KvfsStartCfcard mounted.
// EFI_INVALID_PARAMETER for NULL, EFI_NOT_FOUND when it did not mount one.
EFI_STATUS KvfsGetMountFindings(KVFS_MOUNT_FINDINGS *Findings);

// --- Shutdown close ---

// Lets the next kvfs_SetSafeClose write a snapshot of each device's block
// tables, from which the next mount rebuilds the device without reading
// every block (the flag starts set).
VOID kvfs_SnapShotEnable(VOID);

// Closes kvfs for good before the operating system starts: the
// modification time and dirty pages of every open file and every device's
// dirty pages reach the card (and, while enabled, the snapshot), then
// g_ulKvfsSafeClose is set and every later kvfs operation is refused.
// Handles stay as they are. A second call does nothing. Always 0: a
// failing device does not keep the others from closing.
UINT32 kvfs_SetSafeClose(VOID);

// 1 once kvfs_SetSafeClose ran.
extern UINT32 g_ulKvfsSafeClose;

// --- Health report ---

// The state of a mounted kvfs device as its block tables describe it: how
// many blocks are used, erased and bad, the spread of the erase counts over
// the blocks still in service, and how many file and directory objects the
// device holds. Making the report reads no flash and changes nothing.

typedef struct {
  UINT32 ulBlocks;         // every block of the device's ranges
  UINT32 ulUsedBlocks;     // holding an object's pages or the bad block table
  UINT32 ulErasedBlocks;   // ready for writing
  UINT32 ulBadBlocks;      // taken out of service
  UINT32 ulOtherBlocks;    // between two of those places (in a block copy)
  UINT32 ulReservedBlocks; // erased blocks kvfs keeps for its own copies: new data
                           // finds no room once ulErasedBlocks is down to these
  UINT32 ulMinEraseCount;  // over the blocks that are not bad; 0 when all are
  UINT32 ulMaxEraseCount;
  UINT32 ulDirectories;    // directory objects
  UINT32 ulFiles;          // file objects
  UINT32 ulReadOnly;       // mounted read-only: nothing is written or retired
  UINT32 ulPageDataBytes;  // data bytes of one page
  UINT32 ulDataPages;      // pages of one block that hold data (the erase record page not counted)
} KVFS_HEALTH_REPORT;

// Fills Report for the mounted device named DeviceName (e.g. "cfcard:").
// EFI_INVALID_PARAMETER for a NULL argument, EFI_NOT_FOUND when no device
// of that name is mounted; Report is left alone on failure.
EFI_STATUS KvfsGetHealthReport(CONST CHAR8 *DeviceName, KVFS_HEALTH_REPORT *Report);

// One block of a mounted device as its block tables hold it (a wear map's
// cell). Reads no flash.
#define KVFS_BLOCK_USED 0
#define KVFS_BLOCK_ERASED 1
#define KVFS_BLOCK_BAD 2
#define KVFS_BLOCK_OTHER 3  // between two of those places (in a block copy)
typedef struct {
  UINT32 ulBlock;       // block number on the chip
  UINT32 ulEraseCount;
  UINT8 ucState;        // KVFS_BLOCK_*
  UINT8 ucContent;      // while used: 0 directory, 1 file, 2 file data, 3 bad block table; else 0xFF
  UINT16 usUnused;
} KVFS_BLOCK_STATE;

// Copies the state of up to Capacity blocks of the mounted device named
// DeviceName, in the order of its block ranges, into States and sets Count
// to the device's number of blocks. EFI_INVALID_PARAMETER, EFI_NOT_FOUND
// as for the health report.
EFI_STATUS KvfsGetBlockStates(CONST CHAR8 *DeviceName, KVFS_BLOCK_STATE *States, UINT32 Capacity, UINT32 *Count);

// An object found damaged since the mount: a page or its header could not
// be read (it is reported, and what could be read is kept).
typedef struct {
  UINT32 ulType;      // 0 directory, 1 file, 2 file data block, 3 bad block table, 0xFF no object
  UINT32 ulFatherID;  // the directory holding it (for a data block: its file)
  UINT32 ulObjectID;
  UINT32 ulBlock;     // the block the damage was found in
} KVFS_DAMAGED_OBJECT;

// Copies up to Capacity of the damaged objects of the mounted device named
// DeviceName into Objects and sets Count to how many there are (which may
// be more). Reads no flash. EFI_INVALID_PARAMETER, EFI_NOT_FOUND as above.
EFI_STATUS KvfsGetDamagedObjects(CONST CHAR8 *DeviceName, KVFS_DAMAGED_OBJECT *Objects, UINT32 Capacity,
                                 UINT32 *Count);

// --- Handle control ---
// For tools that serve the card to a host as a file system: what the
// driver protocol has no entry for. Descriptor is a descriptor of the kvfs
// driver protocol, open for writing.

// Truncates the open file to NewSize bytes (not above its size), with the
// power-cut-safe truncation an open with truncate does. 0, or -1 with
// gKvfsErrNo set.
INT32 KvfsTruncateHandle(INT32 Descriptor, UINT32 NewSize);

// Writes what the open file has waiting (modification time, dirty pages)
// to the card, as a close does, and keeps it open. 0, or -1.
INT32 KvfsFlushHandle(INT32 Descriptor);

// The kvfs error number of the last failure (0x8000xxxx, kvfs's error
// table). A success leaves it alone: a caller that wants the cause of one
// call sets it to 0 before the call.
extern INT32 gKvfsErrNo;

#endif  // KVFS_LIB_H_
