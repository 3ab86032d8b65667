// Directory streams and stat of the file API: always through the tffs
// driver protocol, whatever the path.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/IoSystemLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <Library/FileAccessLib.h>
#include "FileProtocols.h"

// Directory value of the type field, taken as (ulMode >> 12) & 0xFF: mode 0x41ED gives 4.
#define FILE_STAT_TYPE_DIR 4

// Stat of an already open tffs descriptor through the FIOFSTATGET ioctl, whose result is returned
// as is.
INT32 FileStatFd(INT32 Descriptor, StatRecord *Stat) {
  TFFS_DRIVER_PROTOCOL *Tffs = FileLocateTffs();
  if (Tffs == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]:LocateProtocol:gKvfsDriverProtocolGuid fail!\n", __LINE__);
    return -1;
  }
  return Tffs->Ioctl(Tffs, Descriptor, IOS_FIOFSTATGET, (INTN)Stat);
}

// The path is opened read-write only to stat it and is closed afterwards. On success the close's
// result is returned, so a failed close gives a negative value even though Stat was filled.
INT32 FileStat(CONST CHAR8 *Path, StatRecord *Stat) {
  TFFS_DRIVER_PROTOCOL *Tffs = FileLocateTffs();
  if (Tffs == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]:LocateProtocol:gKvfsDriverProtocolGuid fail!\n", __LINE__);
    return -1;
  }
  INT32 Descriptor = Tffs->Open(Tffs, Path, FS_O_RDWR, 0);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, "[%dL]:open tffs fail!\n", __LINE__);
    return -1;
  }
  INT32 Result = Tffs->Ioctl(Tffs, Descriptor, IOS_FIOFSTATGET, (INTN)Stat);
  if (Result < 0) {
    DebugPrint(DEBUG_ERROR, "[%dL]:get file status info failed!retVal:%x\n", __LINE__, Result);
    Tffs->Close(Tffs, Descriptor);
    return Result;
  }
  Result = Tffs->Close(Tffs, Descriptor);
  if (Result < 0) DebugPrint(DEBUG_ERROR, "[%dL]:close tffs File failed!retVal:%x\n", __LINE__, Result);
  return Result;
}

// On success *Stream holds a pool-allocated stream that DirClose frees. On any failure after the
// open, the descriptor is closed and *Stream is left untouched.
INT32 DirOpen(CONST CHAR8 *Path, DirStream **Stream) {
  DebugPrint(DEBUG_ERROR, "dirName %a\n", Path);
  TFFS_DRIVER_PROTOCOL *Tffs = FileLocateTffs();
  if (Tffs == NULL) {
    DebugPrint(DEBUG_ERROR, "LocateProtocol:gKvfsDriverProtocolGuid fail!\n");
    return -1;
  }
  if (Stream == NULL) return -1;
  INT32 Descriptor = Tffs->Open(Tffs, Path, FS_O_RDWR, 0);
  if (Descriptor == -1) return -1;
  StatRecord Stat;
  InternalSetMem(&Stat, sizeof(Stat), 0);
  VOID *Allocation = NULL;
  // The conditions are checked in order, so allocation is tried only for a path that stats as a
  // directory; a plain file fails without allocating.
  if (FileStatFd(Descriptor, &Stat) < 0 || ((Stat.ulMode >> 12) & 0xFF) != FILE_STAT_TYPE_DIR ||
      EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(DirStream), &Allocation))) {
    Tffs->Close(Tffs, Descriptor);
    return -1;
  }
  DirStream *Opened = (DirStream *)Allocation;
  InternalSetMem(Opened, sizeof(*Opened), 0);
  Opened->lDescriptor = Descriptor;
  Opened->lCookie = 0;
  *Stream = Opened;
  return 0;
}

INT32 DirRead(DirStream *Stream, CHAR8 *Name) {
  if (Name == NULL || Stream == NULL) {
    DebugPrint(DEBUG_ERROR, "input parameter!\n");
    return -1;
  }
  TFFS_DRIVER_PROTOCOL *Tffs = FileLocateTffs();
  if (Tffs == NULL) {
    DebugPrint(DEBUG_ERROR, "LocateProtocol:gKvfsDriverProtocolGuid fail!\n");
    return -1;
  }
  // The ioctl fills the stream with the next entry; any non-zero answer gives -1 and leaves Name
  // unchanged.
  if (Tffs->Ioctl(Tffs, Stream->lDescriptor, IOS_FIOREADDIR, (INTN)Stream) != 0) return -1;
  // Name must have room for DIR_STREAM_NAME_SIZE bytes: the whole field is copied, not just the
  // string.
  InternalCopyMem(Name, Stream->szName, DIR_STREAM_NAME_SIZE);
  return 0;
}

INT32 DirClose(DirStream *Stream) {
  TFFS_DRIVER_PROTOCOL *Tffs = FileLocateTffs();
  if (Tffs == NULL) {
    DebugPrint(DEBUG_ERROR, "[%dL]:LocateProtocol:gKvfsDriverProtocolGuid fail!\n", __LINE__);
    return -1;
  }
  if (Stream == NULL) return -1;
  INT32 Result = Tffs->Close(Tffs, Stream->lDescriptor);
  // The stream is freed only when the close succeeds, so after a -1 it is still allocated and can
  // be passed to DirClose again.
  if (Result != -1) gBS->FreePool(Stream);
  return Result;
}
