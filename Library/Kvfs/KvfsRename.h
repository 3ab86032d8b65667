// Renaming a file or directory inside its directory, replacing a file of
// the new name in one step, and the mount's settling of what a rename a
// power cut interrupted left behind (two files of one name).
#ifndef KVFS_RENAME_H_
#define KVFS_RENAME_H_

#include "KvfsLayout.h"

// Statuses of a rename (area 0E, objects).
#define KVFS_ERR_RENAME_CROSS_DIR ((KVFS_STATUS)0x460E0013)  // the new name is in another directory
// Error number of a rename across directories (or devices).
#define KVFS_ENO_CROSS_DIR ((INT32)0x80008091)

// Renames the object at OldPath to NewPath; both are device-relative
// buffers as kvfs_open takes them, on device DevNum, naming the same
// directory. A file of the new name is replaced (never a directory, an
// open file or a read-only one); renaming to the same name in another case
// changes the stored case. 0 or a status, with gKvfsErrNo set:
//   KVFS_ENO_NAME_TOO_LONG   a path too long for kvfs
//   KVFS_ENO_NODE_NOT_FOUND  no object at OldPath (the root cannot move)
//   KVFS_ENO_DIR_NOT_FOUND   a directory on either path is missing
//   KVFS_ENO_CROSS_DIR       the new name is in another directory
//   KVFS_ENO_EXISTS          the new name holds a directory, or a file
//                            where a directory is renamed
//   KVFS_ENO_OPEN            the file to replace is open
//   KVFS_ENO_ACCESS          the file to replace is read-only, or the
//                            device is mounted read-only
//   KVFS_ENO_NO_SPACE        no erased block to write the new name to
KVFS_STATUS kvfs_rename(CONST CHAR8 *OldPath, CONST CHAR8 *NewPath, UINT32 DevNum);

// Mount: where two files of one directory carry the same name (a rename
// that replaces a file was cut before the replaced file was gone), the one
// in the newer block stays and the other goes (read-only: is hidden).
// Returns how many files went.
UINT32 kvfs_SettleRenames(KVFS_DEVICE *Dev);

#endif  // KVFS_RENAME_H_
