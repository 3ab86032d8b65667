// The I/O system's file descriptors: open or create (with link following),
// close, read, write, ioctl, lseek built on ioctl, and remove.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/KvfsDriver.h>

#include "IoSystemState.h"

// Indexes the driver table without a check, relying on IosDevAdd having accepted the device's
// driver number.
static CONST IOS_DRIVER_FUNCS *IosDriverOf(IOS_DEV_HDR *Device) { return &IosState()->astDrivers[Device->sDrvNum].stFuncs; }

// The standard streams are not mapped: every descriptor below the first
// table descriptor fails.
static IOS_FD_ENTRY *IosFdValidate(INT32 Descriptor) {
  if (Descriptor >= IOS_FIRST_FD) {
    // Descriptor numbers start at IOS_FIRST_FD, so slot 0 is descriptor IOS_FIRST_FD.
    INT32 Index = Descriptor - IOS_FIRST_FD;
    if (Index < IOS_MAX_FILES) {
      IOS_FD_ENTRY *Entry = &IosState()->astFds[Index];
      if (Entry->bInUse && !Entry->bObsolete) return Entry;
    }
  }
  // Every rejected descriptor sets the same error word, whether it is below the range, above it,
  // free or obsolete.
  IosState()->lErrno = IOS_ERR_INVALID_FD;
  return NULL;
}

static INT32 IosFdAlloc(VOID) {
  for (INT32 Index = 0; Index < IOS_MAX_FILES; Index++) {
    IOS_FD_ENTRY *Entry = &IosState()->astFds[Index];
    if (Entry->bInUse) continue;
    // The slot is zeroed before it is marked used, so no device, value or name from an earlier
    // file stays behind.
    InternalSetMem(Entry, sizeof(*Entry), 0);
    Entry->bInUse = TRUE;
    return Index + IOS_FIRST_FD;
  }
  // A full table prints an error but leaves lErrno unchanged.
  IosPrintErr("S_iosLib_TOO_MANY_OPEN_FILES\n");
  return -1;
}

static VOID IosFdFree(INT32 Descriptor) {
  // The descriptor must be one that IosFdAlloc gave out; the index is not checked here.
  IOS_FD_ENTRY *Entry = &IosState()->astFds[Descriptor - IOS_FIRST_FD];
  // Only a pool copy is freed. A name that points at the device's own name field belongs to the
  // device.
  if (Entry->szName != NULL && Entry->pDevHdr != NULL && Entry->szName != Entry->pDevHdr->szName) {
    gBS->FreePool(Entry->szName);
  }
  // The free hook runs while the entry still holds its device and value. Zeroing afterwards also
  // clears bObsolete.
  if (Entry->bInUse && IosState()->pfnFreeHook != NULL) IosState()->pfnFreeHook(Descriptor);
  InternalSetMem(Entry, sizeof(*Entry), 0);
}

// Records the full name: the device's own name when the file is the device,
// else a pool copy of device name and remainder.
static BOOLEAN IosFdNameSet(IOS_FD_ENTRY *Entry, IOS_DEV_HDR *Device, CONST CHAR8 *Remainder) {
  // Example: device "mfs:" with remainder "a.txt" allocates 10 bytes holding "mfs:a.txt".
  if (Remainder[0] == '\0') {
    Entry->szName = Device->szName;
    return TRUE;
  }
  UINTN DeviceLength = AsciiStrLen(Device->szName);
  UINTN RestLength = AsciiStrLen(Remainder);
  VOID *Copy = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, DeviceLength + RestLength + 1, &Copy))) return FALSE;
  InternalCopyMem(Copy, Device->szName, DeviceLength);
  InternalCopyMem((CHAR8 *)Copy + DeviceLength, Remainder, RestLength + 1);
  Entry->szName = (CHAR8 *)Copy;
  return TRUE;
}

static INTN IosDriverOpen(IOS_DEV_HDR *Device, CHAR8 *Name, INT32 Flags, INT32 Mode, BOOLEAN Create) {
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Device);
  if (Create) return Funcs->pfnCreate == NULL ? 0 : Funcs->pfnCreate(Device, Name, Flags);
  return Funcs->pfnOpen == NULL ? 0 : Funcs->pfnOpen(Device, Name, Flags, Mode);
}

// A link target replaces the remainder: it continues on the device it
// names, or on the current device when it names none.
static BOOLEAN IosLinkFollow(IOS_DEV_HDR **Device, CHAR8 *Name) {
  CONST CHAR8 *Rest = NULL;
  // Fails only when neither the target nor the default path starts with a device name.
  if (IosDevFind(Name, &Rest) == NULL) return FALSE;
  IOS_DEV_HDR *Named = IosDevMatch(Name);
  if (Named == NULL) return TRUE;
  UINTN Skip = AsciiStrLen(Named->szName);
  // Strips the device name in place: "mfs:b.txt" becomes "b.txt" on mfs. A target with no device
  // name stays whole on the current device.
  InternalCopyMem(Name, Name + Skip, AsciiStrLen(Name + Skip) + 1);
  *Device = Named;
  return TRUE;
}

static INT32 IosOpenOrCreate(CONST CHAR8 *Path, INT32 Flags, INT32 Mode, BOOLEAN Create) {
  CHAR8 Name[IOS_PATH_MAX];
  IOS_DEV_HDR *Device = NULL;
  if (Path == NULL || Path[0] == '\0') {
    IosPrintErr("s_ioLib: no filename!\n");
    return -1;
  }
  // "." becomes the empty string, so the join yields the default path itself.
  if (AsciiStrCmp(Path, ".") == 0) Path++;
  if (IosFullFileNameGet(Path, &Device, Name) != 0) return -1;
  // The descriptor is taken before the driver is called, so a full table fails before the driver
  // takes anything.
  INT32 Descriptor = IosFdAlloc();
  if (Descriptor < 0) return -1;

  INTN Value = IosDriverOpen(Device, Name, Flags, Mode, Create);
  // Each IOS_FOLLOW_LINK answer follows Name as the driver left it. After IOS_MAX_LINKS follows,
  // one more link answer fails the open.
  for (INT32 Links = 0; Value == IOS_FOLLOW_LINK; Links++) {
    if (Links == IOS_MAX_LINKS) {
      IosPrintErr("Too many levels of symbolic links\n");
      IosFdFree(Descriptor);
      return -1;
    }
    if (!IosLinkFollow(&Device, Name)) {
      IosFdFree(Descriptor);
      return -1;
    }
    Value = IosDriverOpen(Device, Name, Flags, Mode, Create);
  }
  // Only -1 means failure. Every other value, 0 included, is kept as the driver's handle.
  if (Value == -1) {
    IosFdFree(Descriptor);
    return -1;
  }

  IOS_FD_ENTRY *Entry = &IosState()->astFds[Descriptor - IOS_FIRST_FD];
  Entry->pDevHdr = Device;
  // The entry gets its device before IosFdNameSet runs, so IosFdFree on its failure path sees the
  // device.
  Entry->lValue = Value;
  if (!IosFdNameSet(Entry, Device, Name)) {
    // Give back what the driver took. Only a file this call created is
    // deleted: an existing file that merely opened keeps its content.
    CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Device);
    if (Funcs->pfnClose != NULL) Funcs->pfnClose(Value);
    if (Create && Funcs->pfnDelete != NULL) Funcs->pfnDelete(Device, Name);
    IosFdFree(Descriptor);
    return -1;
  }
  // The open hook sees only a finished entry, after every failure path has returned.
  if (IosState()->pfnOpenHook != NULL) IosState()->pfnOpenHook(Descriptor);
  return Descriptor;
}

INT32 IosOpen(CONST CHAR8 *Path, INT32 Flags, INT32 Mode) { return IosOpenOrCreate(Path, Flags, Mode, FALSE); }

// A create passes Mode 0 on to the driver.
INT32 IosCreat(CONST CHAR8 *Path, INT32 Flags) { return IosOpenOrCreate(Path, Flags, 0, TRUE); }

INT32 IosClose(INT32 Descriptor) {
  IOS_FD_ENTRY *Entry = IosFdValidate(Descriptor);
  if (Entry == NULL) return -1;
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Entry->pDevHdr);
  // Whatever the driver's close returns, the descriptor is freed, so a failed close still ends the
  // descriptor.
  INT32 Result = Funcs->pfnClose == NULL ? 0 : Funcs->pfnClose(Entry->lValue);
  IosFdFree(Descriptor);
  return Result;
}

INT32 IosRead(INT32 Descriptor, VOID *Buffer, UINT32 Length) {
  IOS_FD_ENTRY *Entry = IosFdValidate(Descriptor);
  if (Entry == NULL) return -1;
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Entry->pDevHdr);
  if (Funcs->pfnRead == NULL) {
    IosState()->lDriverErrno = IOS_DRV_ERR_NOT_SUPPORTED;
    return -1;
  }
  // The driver's count or -1 is returned as is; only a missing read operation sets lDriverErrno
  // here.
  return Funcs->pfnRead(Entry->lValue, Buffer, Length);
}

INT32 IosWrite(INT32 Descriptor, CONST VOID *Buffer, UINT32 Length) {
  IOS_FD_ENTRY *Entry = IosFdValidate(Descriptor);
  if (Entry == NULL) return -1;
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Entry->pDevHdr);
  if (Funcs->pfnWrite == NULL) {
    IosState()->lDriverErrno = IOS_DRV_ERR_NOT_SUPPORTED;
    return -1;
  }
  return Funcs->pfnWrite(Entry->lValue, Buffer, Length);
}

// The device and the name on it (IOS_PATH_MAX bytes) of a path that names
// a file; -1 for none.
static INT32 IosNamedFile(CONST CHAR8 *Path, IOS_DEV_HDR **Device, CHAR8 *Name) {
  if (Path == NULL || Path[0] == '\0') {
    // Unlike an open, an empty path here sets lErrno instead of printing a message.
    IosState()->lErrno = IOS_ERR_NO_FILENAME;
    return -1;
  }
  return IosFullFileNameGet(Path, Device, Name);
}

// The new name must lie on the file's own device; the descriptor takes it.
static INT32 IosRename(IOS_FD_ENTRY *Entry, CONST CHAR8 *Path) {
  CHAR8 Name[IOS_PATH_MAX];
  IOS_DEV_HDR *Device = NULL;
  // Name receives the new name's remainder on its device.
  if (IosNamedFile(Path, &Device, Name) != 0) return -1;
  if (Device != Entry->pDevHdr) {
    IosState()->lErrno = IOS_ERR_CROSS_DEVICE;
    return -1;
  }
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Device);
  if (Funcs->pfnIoctl == NULL) {
    IosState()->lDriverErrno = IOS_DRV_ERR_NOT_SUPPORTED;
    return -1;
  }
  // The driver gets the remainder buffer's address as its argument.
  INT32 Result = Funcs->pfnIoctl(Entry->lValue, IOS_FIORENAME, (INTN)Name);
  // When the driver refuses, the descriptor keeps its old name.
  if (Result != 0) return Result;
  CHAR8 *OldName = Entry->szName;
  // If the new name cannot be recorded, the old one stays on the descriptor. The old name is freed
  // only when it was a pool copy.
  if (IosFdNameSet(Entry, Device, Name) && OldName != Device->szName) gBS->FreePool(OldName);
  return 0;
}

INT32 IosIoctl(INT32 Descriptor, INT32 Function, INTN Argument) {
  IOS_FD_ENTRY *Entry = IosFdValidate(Descriptor);
  if (Entry == NULL) return -1;
  // Renames and name queries are answered by the I/O system and never reach the driver's ioctl.
  if (Function == IOS_FIORENAME) return IosRename(Entry, (CONST CHAR8 *)Argument);
  if (Function == IOS_FIOGETNAME) {
    CHAR8 *Name = (CHAR8 *)Argument;
    if (Name == NULL) return -1;
    Name[0] = '\0';
    // The caller's buffer must hold IOS_PATH_MAX bytes; a longer name is cut to IOS_PATH_MAX - 1
    // characters.
    IosPathAppend(Name, Entry->szName, AsciiStrLen(Entry->szName));
    return 0;
  }
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Entry->pDevHdr);
  if (Funcs->pfnIoctl != NULL) return Funcs->pfnIoctl(Entry->lValue, Function, Argument);
  // A driver without ioctl reports zero bytes to read.
  if (Function == IOS_FIONREAD && Argument != 0) {
    *(INT32 *)Argument = 0;
    return 0;
  }
  IosPrintErr("S_ioLib_UNKNOWN_REQUEST\n");
  return -1;
}

INT32 IosLseek(INT32 Descriptor, INT32 Offset, INT32 Whence) {
  INT64 Position;
  if (Whence == FS_SEEK_SET) {
    Position = Offset;
  } else if (Whence == FS_SEEK_CUR || Whence == FS_SEEK_END) {
    // From the end, the target is the current position plus the bytes left plus Offset. At
    // position 10 in a 100-byte file with Offset -5, that is 10 + 90 - 5 = 95.
    INT32 Current = IosIoctl(Descriptor, IOS_FIOWHERE, 0);
    if (Current == -1) return -1;
    INT32 Available = 0;
    if (Whence == FS_SEEK_END && IosIoctl(Descriptor, IOS_FIONREAD, (INTN)&Available) == -1) return -1;
    // The sum is taken in 64 bits, so the range check below sees the true value before any
    // truncation to 32 bits.
    Position = (INT64)Current + Available + Offset;
  } else {
    return -1;
  }
  // A position the result cannot carry is refused, not wrapped.
  if (Position < 0 || Position > 0x7FFFFFFF) return -1;
  if (IosIoctl(Descriptor, IOS_FIOSEEK, (INTN)Position) != 0) return -1;
  return (INT32)Position;
}

INT32 IosRemove(CONST CHAR8 *Path) {
  CHAR8 Name[IOS_PATH_MAX];
  IOS_DEV_HDR *Device = NULL;
  if (IosNamedFile(Path, &Device, Name) != 0) return -1;
  // A driver without a delete operation cannot remove anything.
  CONST IOS_DRIVER_FUNCS *Funcs = IosDriverOf(Device);
  if (Funcs->pfnDelete == NULL) {
    IosState()->lDriverErrno = IOS_DRV_ERR_NOT_SUPPORTED;
    return -1;
  }
  // The driver's own result is returned; lErrno is left as it was.
  return Funcs->pfnDelete(Device, Name);
}
