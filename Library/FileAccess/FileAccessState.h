// Everything the file access layer keeps between calls, in one record: the
// I/O system's tables and the "mfs:" device. The driver that starts the
// layer creates the record at its entry and keeps it in its instance; the
// layer works on the record created last.
#ifndef FILEACCESS_FILE_ACCESS_STATE_H_
#define FILEACCESS_FILE_ACCESS_STATE_H_

#include <Library/FileAccessLib.h>

#include "IoSystemState.h"
#include "MfsDriver.h"

struct FILE_ACCESS_STATE {
  IOS_STATE stIos;
  MFS_DEVICE *pstMfs;  // NULL until MfsDevCreate
};

// The record in use, or NULL before the driver created one.
FILE_ACCESS_STATE *FileAccessState(VOID);

#endif  // FILEACCESS_FILE_ACCESS_STATE_H_
