// Locating the two driver protocols; the pointer is never kept.
#ifndef FILEACCESS_FILE_PROTOCOLS_H_
#define FILEACCESS_FILE_PROTOCOLS_H_

#include <Protocol/KvfsDriver.h>
#include <Protocol/TffsDriver.h>

// NULL when the protocol is not installed (or no services are set up).
KVFS_DRIVER_PROTOCOL *FileLocateKvfs(VOID);
TFFS_DRIVER_PROTOCOL *FileLocateTffs(VOID);

// The protocol one file operation goes through: exactly one is set.
typedef struct {
  KVFS_DRIVER_PROTOCOL *Kvfs;
  TFFS_DRIVER_PROTOCOL *Tffs;
} FILE_PROTOCOL;

// How an operation reports a missing protocol: with or without the
// caller's line, and the seek's own wording.
#define FILE_MISSING_LINED "[%dL]:LocateProtocol:gKvfsDriverProtocolGuid fail!\n"
#define FILE_MISSING_PLAIN "LocateProtocol:gKvfsDriverProtocolGuid fail!\n"
#define FILE_MISSING_SEEK "[%dL]:LocateProtocol:gKvfsDriverProtocolGuid failed\n"

// Locates the protocol of Kind (FS_KIND_KVFS or FS_KIND_TFFS) into
// *Protocol. When it is missing, prints Missing with Line and returns FALSE.
BOOLEAN FileProtocolLocate(INT32 Kind, CONST CHAR8 *Missing, UINT32 Line, FILE_PROTOCOL *Protocol);

#endif  // FILEACCESS_FILE_PROTOCOLS_H_
