// The "mfs:" RAM file system. Files sit in a fixed node table whose slots
// never move, so a directory stream's cookie (the next slot to look at)
// stays valid while entries are deleted. A file that is open cannot be
// deleted.
#include "MfsDriver.h"

#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/KvfsDriver.h>
#include <Protocol/TffsDriver.h>

#include "FileAccessState.h"
#include "FsClock.h"

// A handle's node index for the directory itself rather than a file slot.
#define MFS_ROOT_NODE (-1)
// The first buffer a file gets holds at least this many bytes.
#define MFS_MIN_CAPACITY 512
// Sizes and positions stay within INT32, so a read or write count always fits the return value.
#define MFS_MAX_SIZE 0x7FFFFFFFu
#define MFS_BLOCK_SIZE 512
// Every read, write and execute bit, for owner, group and others.
#define MFS_ALL_PERMISSIONS 0x1FF

// ulSize never exceeds ulCapacity; pucData stays NULL until the first write that needs room;
// ulOpenCount counts handles and blocks deletion while it is not zero.
typedef struct {
  BOOLEAN bInUse;
  CHAR8 szName[MFS_NAME_SIZE];
  UINT8 *pucData;
  UINT32 ulSize;
  UINT32 ulCapacity;
  UINT32 ulModifyTime;
  UINT32 ulOpenCount;
} MFS_NODE;

// ulPosition may lie past the file's size after a seek.
typedef struct {
  BOOLEAN bInUse;
  INT32 lNode;  // MFS_ROOT_NODE for the directory
  INT32 lFlags;
  UINT32 ulPosition;
} MFS_HANDLE;

struct MFS_DEVICE {
  IOS_DEV_HDR stHdr;
  MFS_NODE astNodes[MFS_MAX_FILES];
  MFS_HANDLE astHandles[MFS_MAX_OPEN];
};

// The device of the file access state in use (see MfsDevCreate).
static MFS_DEVICE *Mfs(VOID) { return FileAccessState()->pstMfs; }

// Checks a device-relative name: leading slashes are dropped; the root is
// "", "." or "/"; a file name holds no further separator and is not "..".
// Returns the bare name, or NULL for a name the flat directory cannot hold.
static CONST CHAR8 *MfsNameCheck(CONST CHAR8 *Name, BOOLEAN *IsRoot) {
  if (Name == NULL) return NULL;
  while (*Name == '/' || *Name == '\\') Name++;
  *IsRoot = Name[0] == '\0' || AsciiStrCmp(Name, ".") == 0;
  if (*IsRoot) return Name;
  UINTN Length = AsciiStrnLen(Name, MFS_NAME_SIZE);
  // A name of MFS_NAME_SIZE characters or more, "..", or one with '/', '\\' or ':' inside is
  // refused.
  if (Length >= MFS_NAME_SIZE || AsciiStrCmp(Name, "..") == 0) return NULL;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Name[Index] == '/' || Name[Index] == '\\' || Name[Index] == ':') return NULL;
  }
  return Name;
}

// A linear search over used slots; -1 when no file has the name.
static INT32 MfsNodeFind(CONST CHAR8 *Name) {
  for (INT32 Index = 0; Index < MFS_MAX_FILES; Index++) {
    if (Mfs()->astNodes[Index].bInUse && AsciiStrCmp(Mfs()->astNodes[Index].szName, Name) == 0) return Index;
  }
  return -1;
}

static INT32 MfsNodeNew(CONST CHAR8 *Name) {
  for (INT32 Index = 0; Index < MFS_MAX_FILES; Index++) {
    MFS_NODE *Node = &Mfs()->astNodes[Index];
    if (Node->bInUse) continue;
    InternalSetMem(Node, sizeof(*Node), 0);
    Node->bInUse = TRUE;
    // The whole name is copied, so callers pass only names that MfsNameCheck accepted.
    InternalCopyMem(Node->szName, Name, AsciiStrLen(Name) + 1);
    Node->ulModifyTime = FsClockSeconds();
    return Index;
  }
  return -1;
}

static INTN MfsHandleNew(INT32 NodeIndex, INT32 Flags) {
  for (INT32 Index = 0; Index < MFS_MAX_OPEN; Index++) {
    MFS_HANDLE *Handle = &Mfs()->astHandles[Index];
    if (Handle->bInUse) continue;
    Handle->bInUse = TRUE;
    Handle->lNode = NodeIndex;
    Handle->lFlags = Flags;
    Handle->ulPosition = 0;
    // Only file handles count as opens. The directory handle holds no node.
    if (NodeIndex != MFS_ROOT_NODE) Mfs()->astNodes[NodeIndex].ulOpenCount++;
    return Index + 1;  // never -1 or the link answer
  }
  return -1;
}

static MFS_HANDLE *MfsHandleOf(INTN Value) {
  // Handle values run from 1 to MFS_MAX_OPEN, so 0 and negative values are never handles.
  if (Value < 1 || Value > MFS_MAX_OPEN) return NULL;
  MFS_HANDLE *Handle = &Mfs()->astHandles[Value - 1];
  return Handle->bInUse ? Handle : NULL;
}

static MFS_NODE *MfsFileOf(MFS_HANDLE *Handle) {
  // NULL for a missing handle and for the directory, so file operations on the directory fail.
  if (Handle == NULL || Handle->lNode == MFS_ROOT_NODE) return NULL;
  return &Mfs()->astNodes[Handle->lNode];
}

static VOID MfsTruncate(MFS_NODE *Node) {
  // The buffer and its capacity are kept; only the size drops to zero.
  Node->ulSize = 0;
  Node->ulModifyTime = FsClockSeconds();
}

static INTN MfsOpenFile(CONST CHAR8 *RawName, INT32 Flags, INT32 Mode, BOOLEAN Create) {
  BOOLEAN IsRoot = FALSE;
  CONST CHAR8 *Name = MfsNameCheck(RawName, &IsRoot);
  if (Name == NULL) return -1;
  // The directory can be opened but not created.
  if (IsRoot) return Create ? -1 : MfsHandleNew(MFS_ROOT_NODE, Flags);
  INT32 NodeIndex = MfsNodeFind(Name);
  if (NodeIndex < 0) {
    // Only files can be made here; the directory is flat.
    if (!Create || (Mode & FS_MODE_DIR) != 0) return -1;
    NodeIndex = MfsNodeNew(Name);
    if (NodeIndex < 0) return -1;
  } else if ((Flags & FS_O_TRUNC) != 0) {
    MfsTruncate(&Mfs()->astNodes[NodeIndex]);
  }
  return MfsHandleNew(NodeIndex, Flags);
}

static INTN MfsCreate(IOS_DEV_HDR *Device, CHAR8 *Name, INT32 Flags) {
  // Creating always truncates, so creating an existing name empties that file.
  return MfsOpenFile(Name, Flags | FS_O_TRUNC, 0, TRUE);
}

static INTN MfsOpen(IOS_DEV_HDR *Device, CHAR8 *Name, INT32 Flags, INT32 Mode) {
  return MfsOpenFile(Name, Flags, Mode, (Flags & FS_O_CREAT) != 0);
}

static INT32 MfsDelete(IOS_DEV_HDR *Device, CHAR8 *RawName) {
  BOOLEAN IsRoot = FALSE;
  CONST CHAR8 *Name = MfsNameCheck(RawName, &IsRoot);
  if (Name == NULL || IsRoot) return -1;
  INT32 NodeIndex = MfsNodeFind(Name);
  if (NodeIndex < 0) return -1;
  MFS_NODE *Node = &Mfs()->astNodes[NodeIndex];
  // A file with any open handle stays; its slot and data survive.
  if (Node->ulOpenCount != 0) return -1;
  if (Node->pucData != NULL) gBS->FreePool(Node->pucData);
  // Zeroing frees the slot. Other slots keep their indexes, so directory cookies stay valid.
  InternalSetMem(Node, sizeof(*Node), 0);
  return 0;
}

static INT32 MfsClose(INTN Value) {
  MFS_HANDLE *Handle = MfsHandleOf(Value);
  if (Handle == NULL) return -1;
  MFS_NODE *Node = MfsFileOf(Handle);
  if (Node != NULL) Node->ulOpenCount--;
  InternalSetMem(Handle, sizeof(*Handle), 0);
  return 0;
}

static INT32 MfsRead(INTN Value, VOID *Buffer, UINT32 Length) {
  MFS_HANDLE *Handle = MfsHandleOf(Value);
  MFS_NODE *Node = MfsFileOf(Handle);
  // The low two flag bits are the access mode; a write-only handle cannot read.
  if (Node == NULL || Buffer == NULL || (Handle->lFlags & 3) == FS_O_WRONLY) return -1;
  if (Handle->ulPosition >= Node->ulSize) return 0;
  UINT32 Count = Node->ulSize - Handle->ulPosition;
  // Example: size 100, position 90, Length 50 gives 10 bytes. A position at or past the end gives
  // 0.
  if (Count > Length) Count = Length;
  if (Count > MFS_MAX_SIZE) Count = MFS_MAX_SIZE;
  InternalCopyMem(Buffer, Node->pucData + Handle->ulPosition, Count);
  Handle->ulPosition += Count;
  return (INT32)Count;
}

// Makes room for Size bytes, the new part zero-filled.
static BOOLEAN MfsReserve(MFS_NODE *Node, UINT32 Size) {
  if (Size <= Node->ulCapacity) return TRUE;
  // Capacity doubles from at least 512 until it covers Size: for Size 1500 it goes 512, 1024,
  // 2048. Above half the limit it jumps straight to Size, so it never overflows.
  UINT32 Capacity = Node->ulCapacity < MFS_MIN_CAPACITY ? MFS_MIN_CAPACITY : Node->ulCapacity;
  while (Capacity < Size) Capacity = Capacity > MFS_MAX_SIZE / 2 ? Size : Capacity * 2;
  VOID *Data = NULL;
  // On failure the old buffer and capacity are unchanged.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Capacity, &Data))) return FALSE;
  InternalSetMem(Data, Capacity, 0);
  if (Node->pucData != NULL) {
    // Only the live bytes move over; the rest of the new buffer stays zero.
    InternalCopyMem(Data, Node->pucData, Node->ulSize);
    gBS->FreePool(Node->pucData);
  }
  Node->pucData = (UINT8 *)Data;
  Node->ulCapacity = Capacity;
  return TRUE;
}

static INT32 MfsWrite(INTN Value, CONST VOID *Buffer, UINT32 Length) {
  MFS_HANDLE *Handle = MfsHandleOf(Value);
  MFS_NODE *Node = MfsFileOf(Handle);
  if (Node == NULL || Buffer == NULL || (Handle->lFlags & 3) == FS_O_RDONLY) return -1;
  // Position plus Length stays within MFS_MAX_SIZE, checked without an overflowing add.
  if (Length > MFS_MAX_SIZE - Handle->ulPosition) return -1;
  UINT32 End = Handle->ulPosition + Length;
  if (!MfsReserve(Node, End)) return -1;
  // A gap left by a seek past the end reads as zeros.
  if (Handle->ulPosition > Node->ulSize) InternalSetMem(Node->pucData + Node->ulSize, Handle->ulPosition - Node->ulSize, 0);
  InternalCopyMem(Node->pucData + Handle->ulPosition, Buffer, Length);
  Handle->ulPosition = End;
  // The size only grows here; a write inside the file leaves its length unchanged.
  if (End > Node->ulSize) Node->ulSize = End;
  Node->ulModifyTime = FsClockSeconds();
  return (INT32)Length;
}

static INT32 MfsReadDir(MFS_HANDLE *Handle, DirStream *Stream) {
  if (Handle->lNode != MFS_ROOT_NODE || Stream == NULL || Stream->lCookie < 0) return -1;
  // The cookie is the next slot to look at, and each call returns one name.
  for (INT32 Index = Stream->lCookie; Index < MFS_MAX_FILES; Index++) {
    MFS_NODE *Node = &Mfs()->astNodes[Index];
    if (!Node->bInUse) continue;
    InternalCopyMem(Stream->szName, Node->szName, AsciiStrLen(Node->szName) + 1);
    Stream->lCookie = Index + 1;
    return 0;
  }
  // At the end, the cookie is pinned past the last slot, so later calls keep failing until the
  // caller resets it.
  Stream->lCookie = MFS_MAX_FILES;
  return -1;
}

static INT32 MfsStat(MFS_HANDLE *Handle, StatRecord *Stat) {
  if (Stat == NULL) return -1;
  MFS_NODE *Node = MfsFileOf(Handle);
  InternalSetMem(Stat, sizeof(*Stat), 0);
  Stat->ulLinkCount = 1;
  Stat->ulBlockSize = MFS_BLOCK_SIZE;
  if (Node == NULL) {
    // A NULL node here means the directory handle, reported as a directory with every permission.
    Stat->ulMode = FS_MODE_DIR | MFS_ALL_PERMISSIONS;
    return 0;
  }
  Stat->ulMode = FS_MODE_REG | MFS_ALL_PERMISSIONS;
  Stat->ulSize = Node->ulSize;
  // Rounds up: a 1025-byte file counts 3 blocks of 512.
  Stat->ulBlockCount = (Node->ulSize + MFS_BLOCK_SIZE - 1) / MFS_BLOCK_SIZE;
  // The tffs stat record carries the modification time at offset 44; the
  // later time fields repeat it.
  Stat->ulAccessTime = Node->ulModifyTime;
  Stat->ulModifyTime = Node->ulModifyTime;
  Stat->ulChangeTime = Node->ulModifyTime;
  return 0;
}

static INT32 MfsIoctl(INTN Value, INT32 Function, INTN Argument) {
  MFS_HANDLE *Handle = MfsHandleOf(Value);
  if (Handle == NULL) return -1;
  MFS_NODE *Node = MfsFileOf(Handle);
  switch (Function) {
    case IOS_FIONREAD:
      if (Node == NULL || Argument == 0) return -1;
      *(INT32 *)Argument = Handle->ulPosition >= Node->ulSize ? 0 : (INT32)(Node->ulSize - Handle->ulPosition);
      return 0;
    case IOS_FIOSEEK:
      // A seek may go past the end; a later write fills the gap with zeros.
      if (Node == NULL || Argument < 0 || (UINTN)Argument > MFS_MAX_SIZE) return -1;
      Handle->ulPosition = (UINT32)Argument;
      return 0;
    case IOS_FIOWHERE:
      return Node == NULL ? -1 : (INT32)Handle->ulPosition;
    case IOS_FIOREADDIR:
      return MfsReadDir(Handle, (DirStream *)Argument);
    case IOS_FIOFSTATGET:
      return MfsStat(Handle, (StatRecord *)Argument);
    default:
      return -1;
  }
}

// In the order create, delete, open, close, read, write, ioctl.
static CONST IOS_DRIVER_FUNCS mMfsDriverFuncs = {MfsCreate, MfsDelete, MfsOpen, MfsClose, MfsRead, MfsWrite, MfsIoctl};

CONST IOS_DRIVER_FUNCS *MfsDriverFuncs(VOID) { return &mMfsDriverFuncs; }

INT32 MfsDevCreate(CONST CHAR8 *Name) {
  FILE_ACCESS_STATE *State = FileAccessState();
  // One device per state: a second call, or a call with no state, fails.
  if (State == NULL || State->pstMfs != NULL) return -1;
  MFS_DEVICE *Device = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(MFS_DEVICE), (VOID **)&Device)) || Device == NULL) {
    return -1;
  }
  InternalSetMem(Device, sizeof(MFS_DEVICE), 0);
  // The pointer is stored before the driver is installed, because every driver operation reaches
  // the device through Mfs().
  State->pstMfs = Device;
  INT32 DrvNum = IosDrvInstall(&mMfsDriverFuncs);
  if (DrvNum < 0) return -1;
  // The result is IosDevAdd's own: 0, or -1 for a bad or taken name.
  return IosDevAdd(&Device->stHdr, Name, DrvNum);
}
