// The file access library.
//
// The file API: a thin dispatcher that picks the file system from the path
// prefix ("cfcard:/" kvfs, "ofs1:/" and "mfs:/" tffs), locates its driver
// protocol at every call, calls one entry and prints a message on failure.
// Callers keep the kind beside the descriptor and pass both back.
#ifndef FILE_ACCESS_LIB_H_
#define FILE_ACCESS_LIB_H_

#include <Protocol/KvfsDriver.h>
#include <Protocol/TffsDriver.h>

#define FS_KIND_TFFS 0
#define FS_KIND_KVFS 1

// The selection's own answer for a path with no known prefix.
#define FILE_SELECT_BAD_PATH ((INT32)0x80000002)

// 1 for kvfs, 0 for tffs, FILE_SELECT_BAD_PATH for anything else.
INT32 FileSystemSelect(CONST CHAR8 *Path);

INT32 FileOpen(INT32 *Kind, CONST CHAR8 *Path, INT32 Flags, INT32 Mode);
INT32 FileCreate(INT32 Kind, CONST CHAR8 *Path, INT32 Flags);
INT32 FileRead(INT32 Kind, INT32 Descriptor, VOID *Buffer, UINT32 Length);
INT32 FileWrite(INT32 Kind, INT32 Descriptor, CONST VOID *Buffer, UINT32 Length);
INT32 FileSeek(INT32 Kind, INT32 Descriptor, INT32 Offset, INT32 Whence);
INT32 FileClose(INT32 Kind, INT32 Descriptor);
INT32 FileDelete(CONST CHAR8 *Path);
INT32 FileRemove(CONST CHAR8 *Path);
// Gives the file (or, on kvfs, directory) at OldPath the name NewPath in
// the same directory of the same device, replacing a file of that name in
// one step: a reader (or a power cut) sees the old file or the renamed
// one under NewPath, never neither. kvfs through its Rename entry, "ofs1:"
// through the tffs rename ioctl on the opened file ("mfs:" cannot rename).
// 0, or -1 with a message.
INT32 FileRename(CONST CHAR8 *OldPath, CONST CHAR8 *NewPath);

// Size of the file, or -1; the file is closed again.
INT32 FileGetSize(CONST CHAR8 *Path);
// Replaces the file by an empty one: descriptor of the new file, or -1.
INT32 FileRecreate(INT32 *Kind, CONST CHAR8 *Path);
// Reads the whole file into Buffer: 1 when all of it was read, else 0.
INT32 FileReadAll(CONST CHAR8 *Path, VOID *Buffer, UINT32 Capacity, UINT32 *Size);
// Opens the directory, creating it when it does not open; the descriptor
// (already closed) or -1.
INT32 DirEnsure(CONST CHAR8 *Path, INT32 Flags, INT32 Mode);

// Directory streams and stat, always through the tffs protocol.
INT32 DirOpen(CONST CHAR8 *Path, DirStream **Stream);
INT32 DirRead(DirStream *Stream, CHAR8 *Name);
INT32 DirClose(DirStream *Stream);
INT32 FileStat(CONST CHAR8 *Path, StatRecord *Stat);
INT32 FileStatFd(INT32 Descriptor, StatRecord *Stat);

// --- Start-up ---

// The layer's state (the I/O system's tables, "mfs:") belongs to the driver
// that starts it.
typedef struct FILE_ACCESS_STATE FILE_ACCESS_STATE;

// Creates the state from pool memory, empty, and makes it the one the layer
// works on: the driver's entry calls it and keeps the result in its
// instance. NULL when the pool is exhausted.
FILE_ACCESS_STATE *FileAccessStateCreate(VOID);

// Start-up of the file access layer's tffs side, once per power-up: the
// I/O system, the "mfs:" RAM file system, the board's own file devices
// ("ofs1:", published with the board file device protocol) and the tffs
// driver protocol over them. The storage start-up driver calls it before
// any file API call; the kvfs driver protocol is installed by the code that
// mounts "cfcard:".
//
// Installs the tffs driver protocol on *Handle (a new handle when NULL);
// EFI_NOT_STARTED before FileAccessStateCreate.
// A board without a file device still gets "mfs:". An error status when a
// device cannot be added or the protocol cannot be installed.
EFI_STATUS FileAccessStart(EFI_HANDLE *Handle);

#endif  // FILE_ACCESS_LIB_H_
