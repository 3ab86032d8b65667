// The kvfs driver protocol: path entries go through kvfsOpen (device
// lookup, flag and mode translation), descriptor entries straight to the
// handle operations. Every entry refuses to run once kvfs is closed for
// shutdown (listing and stat included: stat flushes, and the card belongs
// to the operating system by then).
#include "KvfsDriverProtocol.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "KvfsMount.h"
#include "KvfsObject.h"
#include "KvfsRename.h"
#include "KvfsState.h"

#define KVFS_CREATE_MODE 0x600
#define KVFS_DEFAULT_DIR_MODE 0x41E8
#define KVFS_FILE_CREATE_MODE 0x100081A0
#define KVFS_DIR_CREATE_MODE (US_CREATONLY | KVFS_DEFAULT_DIR_MODE)

// Returns the slot of the first in-use device, in slot order, whose name is a prefix of Path, or
// -1. Path is copied into Buffer, which must hold KVFS_OPEN_PATH_MAX bytes, cut to at most
// KVFS_OPEN_PATH_MAX - 1 bytes and NUL-terminated. The last byte of the name part is forced to
// '/'. For a 7-byte name ending in another character, Buffer[6] becomes '/' and the rest of the
// path follows unchanged.
INT32 kvfsDevicePathPrase(CONST CHAR8 *Path, CHAR8 *Buffer) {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  if (table == NULL) return -1;
  for (UINT32 slot = 0; slot < KVFS_MAX_DEVICES; slot++) {
    KVFS_DEVICE *dev = &table[slot];
    UINTN nameLength = AsciiStrLen(dev->szName);
    // An empty name would be a prefix of every path, so such slots are skipped along with unused
    // ones.
    if (!dev->ucInUse || nameLength == 0) continue;
    if (AsciiStrnCmp(Path, dev->szName, nameLength) != 0) continue;
    UINTN length = AsciiStrLen(Path);
    // The clamp keeps the copy and its terminator inside Buffer even when Path is longer than the
    // limit.
    if (length >= KVFS_OPEN_PATH_MAX) length = KVFS_OPEN_PATH_MAX - 1;
    kvfs_MemCpy(Buffer, Path, length);
    Buffer[length] = 0;
    if (Buffer[nameLength - 1] != '/') Buffer[nameLength - 1] = '/';
    return (INT32)slot;
  }
  return -1;
}

// Builds the kvfs open flags from the driver's flags and mode. A mode counts as a directory when
// bits 12 to 19 equal 4 or FS_MODE_DIR is set. For example, 0x41E8 >> 12 is 4, so the default
// directory mode opens a directory, while 0x100081A0 gives 0x08 in that byte. Bits of Flags other
// than the four tested are dropped, so a plain read-only open yields 0.
static UINT32 KvfsFlags(INT32 Flags, INT32 Mode) {
  UINT32 flags = 0;
  if ((((UINT32)Mode >> 12) & 0xFF) == 4 || (Mode & FS_MODE_DIR)) flags |= KVFS_O_DIR;
  if (Flags & FS_O_CREAT) flags |= KVFS_O_CREAT;
  if (Flags & FS_O_RDWR) flags |= KVFS_O_RDWR;
  if (Flags & FS_O_WRONLY) flags |= KVFS_O_WRONLY;
  if (Flags & FS_O_TRUNC) flags |= KVFS_O_TRUNC;
  return flags;
}

// The shutdown and device checks return -1 without setting gKvfsErrNo. Only the null and length
// checks set an error number.
INT32 kvfsOpen(CONST CHAR8 *Path, INT32 Flags, INT32 Mode) {
  if (g_ulKvfsSafeClose) {
    DebugPrint(DEBUG_ERROR, "ERROR: [kvfsOpen] g_ulKvfsSafeClose:%d\n", g_ulKvfsSafeClose);
    return -1;
  }
  if (Path == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    DebugPrint(DEBUG_ERROR, "ERROR: [kvfsOpen] S_dosFsLib_INVALID_PARAMETER: pPath==NULL\n");
    return -1;
  }
  if (AsciiStrLen(Path) >= KVFS_OPEN_PATH_MAX) {
    gKvfsErrNo = KVFS_ENO_NAME_TOO_LONG;
    DebugPrint(DEBUG_ERROR, "ERROR: [kvfsOpen] S_dosFsLib_NAME_TOO_LONG\n");
    return -1;
  }
  CHAR8 buffer[KVFS_OPEN_PATH_MAX];
  INT32 devNum = kvfsDevicePathPrase(Path, buffer);
  if (devNum < 0) {
    DebugPrint(DEBUG_ERROR, "ERROR: [kvfsOpen] kvfsDevicePathPrase failed!return:%d\n", -1);
    return -1;
  }
  // The mode passed to kvfs_open is always KVFS_CREATE_MODE, plus US_CREATONLY when Mode carried
  // it. Every other bit of Mode only decides the directory flag above.
  UINT32 createMode = ((UINT32)Mode & US_CREATONLY) ? (US_CREATONLY | KVFS_CREATE_MODE) : KVFS_CREATE_MODE;
  return kvfs_open(buffer, KvfsFlags(Flags, Mode), createMode, (UINT32)devNum);
}

// Create and Mkdir: a probe open first; an existing object is an error.
static INT32 CreateObject(KVFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path, INT32 Flags, INT32 ProbeMode,
                          INT32 CreateMode) {
  DebugPrint(DEBUG_ERROR, "(US_CREATONLY|DFTDIRMODE) = 0x%x!\n", KVFS_DIR_CREATE_MODE);
  // The probe uses the caller's flags without create or truncate, so it succeeds only for an
  // object that is already there. Any descriptor it yields is closed at once.
  INT32 fd = kvfsOpen(Path, Flags, ProbeMode);
  if (fd != -1) {
    This->Close(This, fd);
    DebugPrint(DEBUG_ERROR, "The file %a already exists in the KVFS, Create file \"%a\" failed!\n", Path, Path);
    return -1;
  }
  if (g_ulKvfsSafeClose) return -1;
  // Only an access mode may be asked (read-only, write-only, read-write).
  if ((UINT32)Flags >= 3) {
    gKvfsErrNo = KVFS_ENO_BAD_FLAGS;
    return -1;
  }
  // The create mode reaches kvfsOpen as its Mode argument. There it selects the directory flag and
  // the US_CREATONLY bit.
  return kvfsOpen(Path, Flags | FS_O_CREAT | FS_O_TRUNC, CreateMode);
}

static INT32 EFIAPI KvfsMkdir(KVFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path, INT32 Flags, INT32 Mode) {
  (VOID)Mode;
  // Probing with FS_MODE_DIR makes the existence test open the path as a directory. The caller's
  // Mode is ignored.
  return CreateObject(This, Path, Flags, FS_MODE_DIR, (INT32)KVFS_DIR_CREATE_MODE);
}

static INT32 EFIAPI KvfsCreate(KVFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path, INT32 Flags, INT32 Mode) {
  (VOID)Mode;
  // A probe mode of 0 sets no directory flag, so the existence test opens the path as a
  // non-directory.
  return CreateObject(This, Path, Flags, 0, (INT32)KVFS_FILE_CREATE_MODE);
}

static INT32 EFIAPI KvfsOpenEntry(KVFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path, INT32 Flags, INT32 Mode) {
  (VOID)This;
  return kvfsOpen(Path, Flags, Mode);
}

static INT32 EFIAPI KvfsWrite(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor, CONST VOID *Buffer, UINT32 Length) {
  (VOID)This;
  return g_ulKvfsSafeClose ? -1 : kvfs_write(Descriptor, Buffer, Length);
}

static INT32 EFIAPI KvfsRead(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor, VOID *Buffer, UINT32 Length) {
  (VOID)This;
  return g_ulKvfsSafeClose ? -1 : kvfs_read(Descriptor, Buffer, Length);
}

static INT32 EFIAPI KvfsReadDirAll(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor, CHAR8 *NameBuffer, INT32 Continue,
                                   FileInfoRecord **Entries, UINT32 *Count) {
  (VOID)This;
  if (g_ulKvfsSafeClose) return -1;
  // Like the other descriptor entries, this returns the kvfs handle call's result unchanged.
  return kvfs_ReadDirAll(Descriptor, NameBuffer, Continue, (UINT8 **)Entries, Count);
}

static INT32 EFIAPI KvfsReadDir(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor, CHAR8 *NameBuffer, INT32 Continue,
                                FileInfoRecord *Info) {
  (VOID)This;
  if (g_ulKvfsSafeClose) return -1;
  return kvfs_ReadDir(Descriptor, NameBuffer, Continue, (UINT8 *)Info);
}

static INT32 EFIAPI KvfsFstat(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor, FileInfoRecord *Info, StatRecord *Stat) {
  (VOID)This;
  if (g_ulKvfsSafeClose) return -1;
  return kvfs_statGet(Descriptor, (UINT8 *)Info, (UINT32 *)Stat);
}

static INT32 EFIAPI KvfsSeek(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor, INT32 Offset, INT32 Whence) {
  (VOID)This;
  return g_ulKvfsSafeClose ? -1 : kvfs_seek(Descriptor, Offset, Whence);
}

static INT32 EFIAPI KvfsClose(KVFS_DRIVER_PROTOCOL *This, INT32 Descriptor) {
  (VOID)This;
  return g_ulKvfsSafeClose ? -1 : kvfs_close(Descriptor);
}

static INT32 EFIAPI KvfsDelete(KVFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path) {
  (VOID)This;
  // Unlike kvfsOpen and Rename, these early failures leave gKvfsErrNo untouched. Any status other
  // than KVFS_OK from kvfs_delete becomes -1.
  if (g_ulKvfsSafeClose || Path == NULL || AsciiStrLen(Path) >= KVFS_OPEN_PATH_MAX) return -1;
  CHAR8 buffer[KVFS_OPEN_PATH_MAX];
  INT32 devNum = kvfsDevicePathPrase(Path, buffer);
  if (devNum < 0) return -1;
  return kvfs_delete(buffer, (UINT32)devNum) == KVFS_OK ? 0 : -1;
}

// Both paths on one device, each shorter than kvfsOpen's limit.
static INT32 EFIAPI KvfsRename(KVFS_DRIVER_PROTOCOL *This, CONST CHAR8 *OldPath, CONST CHAR8 *NewPath) {
  (VOID)This;
  if (g_ulKvfsSafeClose) return -1;
  if (OldPath == NULL || NewPath == NULL) {
    gKvfsErrNo = KVFS_ENO_INVALID_PARAM;
    return -1;
  }
  if (AsciiStrLen(OldPath) >= KVFS_OPEN_PATH_MAX || AsciiStrLen(NewPath) >= KVFS_OPEN_PATH_MAX) {
    gKvfsErrNo = KVFS_ENO_NAME_TOO_LONG;
    return -1;
  }
  CHAR8 oldBuffer[KVFS_OPEN_PATH_MAX];
  CHAR8 newBuffer[KVFS_OPEN_PATH_MAX];
  INT32 devNum = kvfsDevicePathPrase(OldPath, oldBuffer);
  if (devNum < 0) {
    gKvfsErrNo = KVFS_ENO_NO_DEVICE;
    return -1;
  }
  // The new path must resolve to the same slot. A new path that matches no device gets -1 here and
  // is reported as a cross-directory error, not as a missing device.
  if (kvfsDevicePathPrase(NewPath, newBuffer) != devNum) {
    gKvfsErrNo = KVFS_ENO_CROSS_DIR;
    return -1;
  }
  return kvfs_rename(oldBuffer, newBuffer, (UINT32)devNum) == KVFS_OK ? 0 : -1;
}

// The initializers are positional, so their order must match the field order of
// KVFS_DRIVER_PROTOCOL.
static KVFS_DRIVER_PROTOCOL mKvfsDriverProtocol = {
    KvfsMkdir, KvfsCreate,  KvfsOpenEntry, KvfsWrite, KvfsRead,   KvfsReadDirAll,
    KvfsReadDir, KvfsFstat, KvfsSeek,      KvfsClose, KvfsDelete, KvfsRename,
};

// This is the same static table that KvfsStartCfcard installs and KvfsStopCfcard uninstalls.
KVFS_DRIVER_PROTOCOL *KvfsDriverProtocolInstance(VOID) { return &mKvfsDriverProtocol; }

// Returns the first slot that is in use, mounted and whose name equals KVFS_CFCARD_NAME exactly,
// or NULL.
static KVFS_DEVICE *MountedCfcard(VOID) {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  if (table == NULL) return NULL;
  for (UINT32 slot = 0; slot < KVFS_MAX_DEVICES; slot++) {
    if (table[slot].ucInUse && table[slot].ucMounted && AsciiStrCmp(table[slot].szName, KVFS_CFCARD_NAME) == 0) {
      return &table[slot];
    }
  }
  return NULL;
}

EFI_STATUS KvfsStartCfcard(VOID) {
  KVFS_LIB_STATE *State = kvfs_State();
  if (State == NULL) return EFI_NOT_STARTED;
  VOID *installed = NULL;
  // If the protocol is already installed, nothing is initialized or mounted.
  if (gBS->LocateProtocol(&gKvfsDriverProtocolGuid, NULL, &installed) == EFI_SUCCESS) return EFI_ALREADY_STARTED;
  // Objects are initialized on every start. They are forgotten and remounted only when no mounted
  // card is found. An already mounted card keeps its earlier mount report and bCfcardMounted flag.
  kvfs_ObjectsInit();
  if (MountedCfcard() == NULL) {
    kvfs_ForgetObjects();
    KVFS_DEVICE *dev = NULL;
    KVFS_STATUS status = kvfs_MountCfcard(&State->stCfcardMount, &dev);
    State->bCfcardMounted = status == KVFS_OK;
    if (status != KVFS_OK) {
      DebugPrint(DEBUG_ERROR, "[KvfsStartCfcard]:mount cfcard: failed, status 0x%x\n", status);
      // A failed mount installs no protocol. A not-found status maps to EFI_NOT_FOUND, and every
      // other failure maps to EFI_DEVICE_ERROR.
      return status == KVFS_ERR_NOT_FOUND ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
    }
  }
  // A NULL handle makes InstallProtocolInterface create a new handle. KvfsStopCfcard later uses
  // that handle to uninstall.
  State->hDriverProtocol = NULL;
  EFI_STATUS status = gBS->InstallProtocolInterface(&State->hDriverProtocol, &gKvfsDriverProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &mKvfsDriverProtocol);
  if (EFI_ERROR(status)) DebugPrint(DEBUG_ERROR, "[KvfsStartCfcard]:install protocol Status=%r\n", status);
  return status;
}

EFI_STATUS KvfsGetMountFindings(KVFS_MOUNT_FINDINGS *Findings) {
  KVFS_LIB_STATE *State = kvfs_State();
  if (Findings == NULL) return EFI_INVALID_PARAMETER;
  // Findings are given only while both the recorded mount flag and a mounted card slot agree.
  if (State == NULL || !State->bCfcardMounted || MountedCfcard() == NULL) return EFI_NOT_FOUND;
  CONST KVFS_MOUNT_REPORT *report = &State->stCfcardMount;
  Findings->ulReadOnly = report->ulReadOnly;
  Findings->ulBlank = report->ulFormatted;
  Findings->ulUnfinishedBlocks = report->ulRepaired;
  // Superseded blocks and dead copies are reported together as stale blocks.
  Findings->ulStaleBlocks = report->ulSuperseded + report->ulDeadCopies;
  Findings->ulCutCopies = report->ulRefreshed;
  Findings->ulOrphanBlocks = report->ulOrphans;
  Findings->ulUnrecordedBlocks = report->ulErasedWithoutRecord;
  Findings->ulRenamesSettled = report->ulRenamesSettled;
  Findings->ulBadBlocks = report->ulBadBlocks;
  return EFI_SUCCESS;
}

EFI_STATUS KvfsStopCfcard(VOID) {
  KVFS_LIB_STATE *State = kvfs_State();
  if (State == NULL) return EFI_NOT_STARTED;
  EFI_STATUS status = EFI_SUCCESS;
  if (State->hDriverProtocol != NULL) {
    // The protocol is removed before the unmount, and the handle is cleared even if uninstalling
    // failed.
    status = gBS->UninstallProtocolInterface(State->hDriverProtocol, &gKvfsDriverProtocolGuid, &mKvfsDriverProtocol);
    State->hDriverProtocol = NULL;
  }
  KVFS_DEVICE *dev = MountedCfcard();
  // An unmount failure is reported only when uninstalling succeeded, so an uninstall error takes
  // precedence. The mounted flag is cleared in every case.
  if (dev != NULL && kvfs_UnmountObjects(dev) != KVFS_OK && !EFI_ERROR(status)) status = EFI_DEVICE_ERROR;
  State->bCfcardMounted = FALSE;
  return status;
}
