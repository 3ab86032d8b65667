// The file API's single-entry operations: open, create, read, write, seek,
// close, delete and remove.
#include <Library/FileAccessLib.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

#include "FileProtocols.h"

// Path prefixes pick the file system: cfcard:/ goes to kvfs, while ofs1:/ and mfs:/ both go to
// tffs.
#define FILE_PREFIX_KVFS "cfcard:/"
#define FILE_PREFIX_OFS1 "ofs1:/"
#define FILE_PREFIX_MFS "mfs:/"

// Only the prefix's length is compared, case-sensitively, so "mfs:/x" matches "mfs:/" but "mfs:x"
// does not.
static BOOLEAN FileHasPrefix(CONST CHAR8 *Path, CONST CHAR8 *Prefix) {
  return AsciiStrnCmp(Path, Prefix, AsciiStrLen(Prefix)) == 0;
}

// Returns FS_KIND_KVFS, FS_KIND_TFFS or FILE_SELECT_BAD_PATH; NULL and any unknown prefix give the
// last.
INT32 FileSystemSelect(CONST CHAR8 *Path) {
  if (Path == NULL) return FILE_SELECT_BAD_PATH;
  if (FileHasPrefix(Path, FILE_PREFIX_KVFS)) return FS_KIND_KVFS;
  if (FileHasPrefix(Path, FILE_PREFIX_OFS1) || FileHasPrefix(Path, FILE_PREFIX_MFS)) return FS_KIND_TFFS;
  return FILE_SELECT_BAD_PATH;
}

// The kind comes from the path, not from *Kind, and is written back so later calls on the
// descriptor use the same file system; on a bad path *Kind is left untouched.
INT32 FileOpen(INT32 *Kind, CONST CHAR8 *Path, INT32 Flags, INT32 Mode) {
  INT32 Selected = FileSystemSelect(Path);
  if (Kind == NULL || Selected == FILE_SELECT_BAD_PATH) {
    DebugPrint(DEBUG_ERROR, "[%dL]:input parameter ERROR!\n", __LINE__);
    return -1;
  }
  *Kind = Selected;
  FILE_PROTOCOL Fs;
  // Every call below uses kvfs when Fs.Kvfs is set and tffs otherwise.
  if (!FileProtocolLocate(Selected, FILE_MISSING_PLAIN, __LINE__, &Fs)) return -1;
  INT32 Descriptor =
      Fs.Kvfs != NULL ? Fs.Kvfs->Open(Fs.Kvfs, Path, Flags, Mode) : Fs.Tffs->Open(Fs.Tffs, Path, Flags, Mode);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, Fs.Kvfs != NULL ? "OpenKvfs \"%a\" ERROR.\n" : "OpenTffs \"%a\" ERROR.\n", Path);
  }
  return Descriptor;
}

// Unlike FileOpen, the kind comes from the caller and is not checked against the path; kvfs is
// always created with mode 0.
INT32 FileCreate(INT32 Kind, CONST CHAR8 *Path, INT32 Flags) {
  FILE_PROTOCOL Fs;
  if (!FileProtocolLocate(Kind, FILE_MISSING_LINED, __LINE__, &Fs)) return -1;
  INT32 Descriptor = Fs.Kvfs != NULL ? Fs.Kvfs->Create(Fs.Kvfs, Path, Flags, 0) : Fs.Tffs->Creat(Fs.Tffs, Path, Flags);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR,
               Fs.Kvfs != NULL ? "\n[%dL]:Createkvfs:fail \"%a\".\n" : "\n[%dL]:Createtffs:fail \"%a\".\n",
               __LINE__, Path);
  }
  return Descriptor;
}

INT32 FileRead(INT32 Kind, INT32 Descriptor, VOID *Buffer, UINT32 Length) {
  FILE_PROTOCOL Fs;
  // A missing protocol gives 0 here, as if nothing was read, while FileWrite gives -1 in the same
  // case.
  if (!FileProtocolLocate(Kind, FILE_MISSING_LINED, __LINE__, &Fs)) return 0;
  INT32 Result = Fs.Kvfs != NULL ? Fs.Kvfs->Read(Fs.Kvfs, Descriptor, Buffer, Length)
                                 : Fs.Tffs->Read(Fs.Tffs, Descriptor, Buffer, Length);
  if (Result < 0) DebugPrint(DEBUG_ERROR, "[%dL]:read File failed!ret:%x\n", __LINE__, Result);
  return Result;
}

INT32 FileWrite(INT32 Kind, INT32 Descriptor, CONST VOID *Buffer, UINT32 Length) {
  FILE_PROTOCOL Fs;
  if (!FileProtocolLocate(Kind, FILE_MISSING_LINED, __LINE__, &Fs)) return -1;
  INT32 Result = Fs.Kvfs != NULL ? Fs.Kvfs->Write(Fs.Kvfs, Descriptor, Buffer, Length)
                                 : Fs.Tffs->Write(Fs.Tffs, Descriptor, Buffer, Length);
  if (Result < 0) DebugPrint(DEBUG_ERROR, "[%dL]:Write File failed!ret:%x\n", __LINE__, Result);
  return Result;
}

// A seek has no path: its failure message names the descriptor instead.
INT32 FileSeek(INT32 Kind, INT32 Descriptor, INT32 Offset, INT32 Whence) {
  FILE_PROTOCOL Fs;
  if (!FileProtocolLocate(Kind, FILE_MISSING_SEEK, __LINE__, &Fs)) return 0;
  INT32 Result = Fs.Kvfs != NULL ? Fs.Kvfs->Seek(Fs.Kvfs, Descriptor, Offset, Whence)
                                 : Fs.Tffs->Lseek(Fs.Tffs, Descriptor, Offset, Whence);
  if (Result == -1) {
    // "fd " plus at most 11 characters for a negative INT32 needs 15 bytes with the NUL, so 16
    // bytes are enough.
    CHAR8 What[16];
    AsciiSPrint(What, sizeof(What), "fd %d", Descriptor);
    DebugPrint(DEBUG_ERROR, Fs.Kvfs != NULL ? "[%dL]:SeekKvfs:fail \"%a\".\n" : "[%dL]:SeekTffs:fail \"%a\".\n",
               __LINE__, What);
  }
  return Result;
}

INT32 FileClose(INT32 Kind, INT32 Descriptor) {
  FILE_PROTOCOL Fs;
  if (!FileProtocolLocate(Kind, FILE_MISSING_LINED, __LINE__, &Fs)) return 0;
  INT32 Result = Fs.Kvfs != NULL ? Fs.Kvfs->Close(Fs.Kvfs, Descriptor) : Fs.Tffs->Close(Fs.Tffs, Descriptor);
  if (Result < 0) {
    DebugPrint(DEBUG_ERROR,
               Fs.Kvfs != NULL ? "[%dL]:close kvfs File failed!retVal:%x\n" : "[%dL]:close tffs File failed!retVal:%x\n",
               __LINE__, Result);
  }
  return Result;
}

// Deletes through the protocol of the path's kind. MissingResult is what a
// missing protocol gives; TffsText picks the tffs failure message.
static INT32 FileDeleteByKind(INT32 Kind, CONST CHAR8 *Path, INT32 MissingResult, BOOLEAN TffsText) {
  FILE_PROTOCOL Fs;
  if (!FileProtocolLocate(Kind, FILE_MISSING_LINED, __LINE__, &Fs)) return MissingResult;
  INT32 Result = Fs.Kvfs != NULL ? Fs.Kvfs->Delete(Fs.Kvfs, Path) : Fs.Tffs->Remove(Fs.Tffs, Path);
  if (Result < 0) {
    if (Fs.Tffs != NULL && TffsText) {
      DebugPrint(DEBUG_ERROR, "[%dL]:Delete tffs File failed!retVal:%x\n", __LINE__, Result);
    } else {
      DebugPrint(DEBUG_ERROR, "[%dL]:Delete kvfs File failed!retVal:%x\n", __LINE__, Result);
    }
  }
  return Result;
}

// Gives -1 for an unknown prefix, and through FileDeleteByKind also for a missing protocol.
INT32 FileDelete(CONST CHAR8 *Path) {
  INT32 Kind = FileSystemSelect(Path);
  if (Kind == FILE_SELECT_BAD_PATH) {
    DebugPrint(DEBUG_ERROR, "[%dL]:input parameter ERROR!\n", __LINE__);
    return -1;
  }
  return FileDeleteByKind(Kind, Path, -1, FALSE);
}

INT32 FileRename(CONST CHAR8 *OldPath, CONST CHAR8 *NewPath) {
  INT32 Kind = FileSystemSelect(OldPath);
  // Both paths must select the same kind, so cfcard:/a to ofs1:/b is refused; ofs1:/ and mfs:/
  // both select tffs and so pass this check.
  if (Kind == FILE_SELECT_BAD_PATH || FileSystemSelect(NewPath) != Kind) {
    DebugPrint(DEBUG_ERROR, "[%dL]:input parameter ERROR!\n", __LINE__);
    return -1;
  }
  FILE_PROTOCOL Fs;
  if (!FileProtocolLocate(Kind, FILE_MISSING_LINED, __LINE__, &Fs)) return -1;
  INT32 Result = -1;
  if (Fs.Kvfs != NULL) {
    // A kvfs protocol without Rename leaves Result at -1.
    if (Fs.Kvfs->Rename != NULL) Result = Fs.Kvfs->Rename(Fs.Kvfs, OldPath, NewPath);
  } else {
    // tffs renames through an open descriptor: the old file is opened read-only, renamed by ioctl
    // and then closed whatever the ioctl gave; the close result is not used.
    INT32 Descriptor = Fs.Tffs->Open(Fs.Tffs, OldPath, FS_O_RDONLY, 0);
    if (Descriptor != -1) {
      Result = Fs.Tffs->Ioctl(Fs.Tffs, Descriptor, TFFS_IOCTL_RENAME, (INTN)NewPath);
      Fs.Tffs->Close(Fs.Tffs, Descriptor);
    }
  }
  // Any non-zero result becomes -1, so callers see only 0 or -1.
  if (Result != 0) {
    DebugPrint(DEBUG_ERROR, Fs.Kvfs != NULL ? "[%dL]:Rename kvfs File failed!retVal:%x\n"
                                            : "[%dL]:Rename tffs File failed!retVal:%x\n",
               __LINE__, Result);
    return -1;
  }
  return 0;
}

// Like FileDelete, but a bad path or a missing protocol gives 0 instead of -1, and a tffs failure
// is logged with the tffs message.
INT32 FileRemove(CONST CHAR8 *Path) {
  INT32 Kind = FileSystemSelect(Path);
  if (Kind == FILE_SELECT_BAD_PATH) {
    DebugPrint(DEBUG_ERROR, "[%dL]:input parameter ERROR!\n", __LINE__);
    return 0;
  }
  return FileDeleteByKind(Kind, Path, 0, TRUE);
}
