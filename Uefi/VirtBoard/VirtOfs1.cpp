// "ofs1:" as the folder \ofs1 of the system partition, handed to the
// firmware's I/O system as the board's file device (the board file device
// protocol), the way the simulated board hands it a host folder. Names are
// taken as they come below the folder; "..", backslashes and names that do
// not fit are refused.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/KvfsDriver.h>
#include <Protocol/TffsDriver.h>

#include "VirtBoard.h"

// Serves the board's "ofs1:" file device from a folder on the system partition, through a function
// table that the firmware's I/O system calls. VirtOfs1Init registers the device and opens the
// folder, creating it if needed. FolderPath turns every name into a path inside that folder.
// OpenPath puts an OFS1_OPEN_FILE in a free slot of apOpen, and its address is the handle the
// other calls take back. FileOf accepts only handles found in that table. Directories are read
// into a sorted name list at open and handed out by cookie through the read-directory ioctl.
#define OFS1_FOLDER u"ofs1"
#define OFS1_MAX_ENTRIES 256
#define OFS1_BLOCK_SIZE 512u
#define OFS1_ALL_PERMISSIONS 0x1FFu
#define OFS1_MAX_FILE_SIZE 0x7FFFFFFFu
// Room for an EFI_FILE_INFO with a name of IOS_PATH_MAX wide characters, counted in UINT64s so the
// buffer is aligned for the structure.
#define OFS1_INFO_WORDS ((EFI_FILE_INFO_NAME_OFFSET + 2 * IOS_PATH_MAX) / sizeof(UINT64))

typedef struct {
  EFI_FILE_PROTOCOL *pFile;
  BOOLEAN bDirectory;
  // The access bits of the open flags (Flags & 3), which Ofs1Read and Ofs1Write compare with
  // FS_O_WRONLY and FS_O_RDONLY.
  INT32 lAccess;
  UINT32 ulEntryCount;  // a directory's names, sorted, taken at open
  // Room for OFS1_MAX_ENTRIES names, allocated by ListDirectory for directories and left NULL for
  // files.
  CHAR8 (*pEntries)[DIR_STREAM_NAME_SIZE];
} OFS1_OPEN_FILE;

static EFI_GUID mFileInfoGuid = EFI_FILE_INFO_GUID;

// "/dir/name" to u"dir\name" (relative to the folder); FALSE when refused.
static BOOLEAN FolderPath(CONST CHAR8 *Name, CHAR16 *Path, UINTN Capacity) {
  if (Name == NULL) return FALSE;
  while (*Name == '/') Name++;
  UINTN Length = 0;
  for (CONST CHAR8 *Part = Name; *Part != 0; Part++) {
    // Capacity counts the terminator, so at most Capacity - 1 characters fit.
    if (*Part == '\\' || Length + 1 >= Capacity) return FALSE;
    // ".." is refused only as a whole part. For example, "/a/../b" fails, while "a..b" and "..x"
    // pass.
    if (Part[0] == '.' && Part[1] == '.' && (Part == Name || Part[-1] == '/') && (Part[2] == 0 || Part[2] == '/')) {
      return FALSE;
    }
    Path[Length++] = *Part == '/' ? u'\\' : (CHAR16)(UINT8)*Part;
  }
  // An empty name, or one made only of slashes, stands for the folder itself as ".".
  if (Length == 0) Path[Length++] = u'.';
  Path[Length] = 0;
  return TRUE;
}

static EFI_STATUS FileInfo(EFI_FILE_PROTOCOL *File, UINT64 *Info) {
  UINTN Length = OFS1_INFO_WORDS * sizeof(UINT64);
  return File->GetInfo(File, &mFileInfoGuid, &Length, Info);
}

static OFS1_OPEN_FILE *FileOf(INTN Value) {
  for (UINTN Index = 0; Index < VIRT_OFS1_MAX_OPEN; Index++) {
    // Value 0 never matches, so an empty slot is never taken for a handle.
    if (Value != 0 && (INTN)mVirtBoard->stOfs1.apOpen[Index] == Value) return (OFS1_OPEN_FILE *)mVirtBoard->stOfs1.apOpen[Index];
  }
  return NULL;
}

static VOID FreeOpenFile(OFS1_OPEN_FILE *Open) {
  if (Open->pEntries != NULL) gBS->FreePool(Open->pEntries);
  gBS->FreePool(Open);
}

// The directory's names, sorted byte by byte; "." and ".." are not names.
static BOOLEAN ListDirectory(OFS1_OPEN_FILE *Open) {
  // If this function fails after allocating, pEntries stays set, and the caller frees it with
  // FreeOpenFile.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, OFS1_MAX_ENTRIES * DIR_STREAM_NAME_SIZE,
                                  (VOID **)&Open->pEntries))) {
    return FALSE;
  }
  UINT64 Info[OFS1_INFO_WORDS];
  for (;;) {
    UINTN Length = sizeof(Info);
    // Under UEFI, each directory Read returns one EFI_FILE_INFO, and Length 0 marks the end.
    if (EFI_ERROR(Open->pFile->Read(Open->pFile, &Length, Info))) return FALSE;
    if (Length == 0) break;
    CONST CHAR16 *Wide = ((EFI_FILE_INFO *)Info)->FileName;
    CHAR8 Name[DIR_STREAM_NAME_SIZE];
    UINTN Count = 0;
    while (Wide[Count] != 0 && Count + 1 < sizeof(Name)) Name[Count] = (CHAR8)Wide[Count], Count++;
    Name[Count] = 0;
    if (Wide[Count] != 0 || AsciiStrCmp(Name, ".") == 0 || AsciiStrCmp(Name, "..") == 0) continue;
    if (Open->ulEntryCount == OFS1_MAX_ENTRIES) break;
    UINT32 At = Open->ulEntryCount++;
    // Insertion sort: larger names move up one slot until the new name's place is found. For
    // example, with "a" and "c" stored and "b" new, "c" moves to slot 2 and "b" goes into slot 1.
    while (At > 0 && AsciiStrCmp(Open->pEntries[At - 1], Name) > 0) {
      InternalCopyMem(Open->pEntries[At], Open->pEntries[At - 1], DIR_STREAM_NAME_SIZE);
      At--;
    }
    InternalCopyMem(Open->pEntries[At], Name, Count + 1);
  }
  return TRUE;
}

static INTN OpenPath(IOS_DEV_HDR *Device, CONST CHAR8 *Name, INT32 Flags, INT32 Mode, BOOLEAN Create) {
  VIRT_OFS1_DEVICE *Ofs1 = (VIRT_OFS1_DEVICE *)Device;
  CHAR16 Path[IOS_PATH_MAX];
  if (Ofs1 == NULL || Ofs1->pFolder == NULL || !FolderPath(Name, Path, IOS_PATH_MAX)) return -1;
  UINTN Slot = 0;
  while (Slot < VIRT_OFS1_MAX_OPEN && mVirtBoard->stOfs1.apOpen[Slot] != NULL) Slot++;
  if (Slot == VIRT_OFS1_MAX_OPEN) return -1;

  BOOLEAN WantDirectory = (Mode & FS_MODE_DIR) != 0;
  UINT64 OpenMode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | (Create ? EFI_FILE_MODE_CREATE : 0);
  EFI_FILE_PROTOCOL *File = NULL;
  // The directory attribute only matters when an entry is created.
  if (EFI_ERROR(Ofs1->pFolder->Open(Ofs1->pFolder, &File, Path, OpenMode, WantDirectory ? EFI_FILE_DIRECTORY : 0))) {
    return -1;
  }
  UINT64 Info[OFS1_INFO_WORDS];
  BOOLEAN IsDirectory = !EFI_ERROR(FileInfo(File, Info)) && (((EFI_FILE_INFO *)Info)->Attribute & EFI_FILE_DIRECTORY) != 0;
  // A type mismatch is refused only when creating or when a directory was asked for. A plain open
  // of a directory without FS_MODE_DIR succeeds and is treated as the directory. If FileInfo
  // fails, the entry counts as a file.
  if (IsDirectory != WantDirectory && (Create || WantDirectory)) {
    File->Close(File);
    return -1;
  }
  if (!IsDirectory && (Flags & FS_O_TRUNC) != 0 && ((EFI_FILE_INFO *)Info)->FileSize != 0) {
    // Truncation is a new, empty file of the same name.
    File->Delete(File);
    // Delete has closed the handle whatever its result, so File is replaced by the new open.
    if (EFI_ERROR(Ofs1->pFolder->Open(Ofs1->pFolder, &File, Path, OpenMode | EFI_FILE_MODE_CREATE, 0))) return -1;
  }
  OFS1_OPEN_FILE *Open = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(*Open), (VOID **)&Open))) {
    File->Close(File);
    return -1;
  }
  InternalSetMem(Open, sizeof(*Open), 0);
  Open->pFile = File;
  Open->bDirectory = IsDirectory;
  Open->lAccess = Flags & 3;
  if (IsDirectory && !ListDirectory(Open)) {
    File->Close(File);
    FreeOpenFile(Open);
    return -1;
  }
  mVirtBoard->stOfs1.apOpen[Slot] = Open;
  // The handle is the structure's address, which FileOf later looks up in apOpen.
  return (INTN)Open;
}

static INTN Ofs1Create(IOS_DEV_HDR *Device, CHAR8 *Name, INT32 Flags) {
  // Create always truncates and always asks for a plain file, with Mode 0.
  return OpenPath(Device, Name, Flags | FS_O_TRUNC, 0, TRUE);
}

static INTN Ofs1Open(IOS_DEV_HDR *Device, CHAR8 *Name, INT32 Flags, INT32 Mode) {
  return OpenPath(Device, Name, Flags, Mode, (Flags & FS_O_CREAT) != 0);
}

static INT32 Ofs1Delete(IOS_DEV_HDR *Device, CHAR8 *Name) {
  VIRT_OFS1_DEVICE *Ofs1 = (VIRT_OFS1_DEVICE *)Device;
  CHAR16 Path[IOS_PATH_MAX];
  // FolderPath maps an empty name to ".". Testing the first character refuses that and also any
  // name beginning with a dot.
  if (Ofs1 == NULL || Ofs1->pFolder == NULL || !FolderPath(Name, Path, IOS_PATH_MAX) || Path[0] == u'.') return -1;
  EFI_FILE_PROTOCOL *File = NULL;
  if (EFI_ERROR(Ofs1->pFolder->Open(Ofs1->pFolder, &File, Path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    return -1;
  }
  // A directory that is not empty stays (the firmware reports the warning).
  return File->Delete(File) == EFI_SUCCESS ? 0 : -1;
}

static INT32 Ofs1Close(INTN Value) {
  OFS1_OPEN_FILE *Open = FileOf(Value);
  if (Open == NULL) return -1;
  // The handle's slot is cleared before Close, so the handle cannot be used again even if Close
  // fails.
  for (UINTN Index = 0; Index < VIRT_OFS1_MAX_OPEN; Index++) {
    if (mVirtBoard->stOfs1.apOpen[Index] == Open) mVirtBoard->stOfs1.apOpen[Index] = NULL;
  }
  EFI_STATUS Status = Open->pFile->Close(Open->pFile);
  FreeOpenFile(Open);
  return EFI_ERROR(Status) ? -1 : 0;
}

static INT32 Ofs1Read(INTN Value, VOID *Buffer, UINT32 Length) {
  OFS1_OPEN_FILE *Open = FileOf(Value);
  if (Open == NULL || Open->bDirectory || Buffer == NULL || Open->lAccess == FS_O_WRONLY) return -1;
  // Length is capped at OFS1_MAX_FILE_SIZE so the byte count fits the INT32 result.
  UINTN Count = Length > OFS1_MAX_FILE_SIZE ? OFS1_MAX_FILE_SIZE : Length;
  return EFI_ERROR(Open->pFile->Read(Open->pFile, &Count, Buffer)) ? -1 : (INT32)Count;
}

static INT32 Ofs1Write(INTN Value, CONST VOID *Buffer, UINT32 Length) {
  OFS1_OPEN_FILE *Open = FileOf(Value);
  if (Open == NULL || Open->bDirectory || Buffer == NULL || Open->lAccess == FS_O_RDONLY) return -1;
  UINT64 Position = 0;
  // A write that would end past OFS1_MAX_FILE_SIZE is refused whole rather than shortened.
  if (EFI_ERROR(Open->pFile->GetPosition(Open->pFile, &Position)) || Length > OFS1_MAX_FILE_SIZE - Position) return -1;
  UINTN Count = Length;
  return EFI_ERROR(Open->pFile->Write(Open->pFile, &Count, (VOID *)Buffer)) ? -1 : (INT32)Count;
}

// Seconds since 1970 of a calendar time (days from the civil date).
static UINT32 SecondsOf(CONST EFI_TIME *Time) {
  // Days are counted from 1 March of year 0 in 400-year eras, then shifted by 719468 to 1 January
  // 1970. For example, 1970-01-01 gives Year 1969, Era 4, YearOfEra 369, DayOfYear 306 and
  // DayOfEra 135080, so Days = 584388 + 135080 - 719468 = 0.
  INT32 Year = Time->Year - (Time->Month <= 2);
  INT32 Era = Year / 400;
  UINT32 YearOfEra = (UINT32)(Year - Era * 400);
  UINT32 DayOfYear = (153 * (Time->Month + (Time->Month > 2 ? -3 : 9)) + 2) / 5 + Time->Day - 1;
  UINT32 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  INT32 Days = Era * 146097 + (INT32)DayOfEra - 719468;
  return (UINT32)Days * 86400u + Time->Hour * 3600u + Time->Minute * 60u + Time->Second;
}

static INT32 StatOf(OFS1_OPEN_FILE *Open, StatRecord *Stat) {
  UINT64 Info[OFS1_INFO_WORDS];
  if (Stat == NULL || EFI_ERROR(FileInfo(Open->pFile, Info))) return -1;
  CONST EFI_FILE_INFO *File = (CONST EFI_FILE_INFO *)Info;
  InternalSetMem(Stat, sizeof(*Stat), 0);
  Stat->ulLinkCount = 1;
  Stat->ulBlockSize = OFS1_BLOCK_SIZE;
  Stat->ulMode = (Open->bDirectory ? FS_MODE_DIR : FS_MODE_REG) | OFS1_ALL_PERMISSIONS;
  if (!Open->bDirectory) {
    // Sizes are capped at OFS1_MAX_FILE_SIZE, and the block count rounds up, so 513 bytes make 2
    // blocks. Directories keep size 0.
    Stat->ulSize = File->FileSize > OFS1_MAX_FILE_SIZE ? OFS1_MAX_FILE_SIZE : (UINT32)File->FileSize;
    Stat->ulBlockCount = (Stat->ulSize + OFS1_BLOCK_SIZE - 1) / OFS1_BLOCK_SIZE;
  }
  // The modification time stands for all three times.
  UINT32 Modified = SecondsOf(&File->ModificationTime);
  Stat->ulAccessTime = Modified;
  Stat->ulModifyTime = Modified;
  Stat->ulChangeTime = Modified;
  return 0;
}

static INT32 Ofs1Ioctl(INTN Value, INT32 Function, INTN Argument) {
  OFS1_OPEN_FILE *Open = FileOf(Value);
  if (Open == NULL) return -1;
  UINT64 Position = 0;
  switch (Function) {
    case IOS_FIONREAD: {
      StatRecord Stat;
      if (Open->bDirectory || Argument == 0 || StatOf(Open, &Stat) != 0 ||
          EFI_ERROR(Open->pFile->GetPosition(Open->pFile, &Position))) {
        return -1;
      }
      *(INT32 *)Argument = Position >= Stat.ulSize ? 0 : (INT32)(Stat.ulSize - Position);
      return 0;
    }
    case IOS_FIOSEEK:
      if (Open->bDirectory || Argument < 0) return -1;
      return EFI_ERROR(Open->pFile->SetPosition(Open->pFile, (UINT64)Argument)) ? -1 : 0;
    case IOS_FIOWHERE:
      if (Open->bDirectory || EFI_ERROR(Open->pFile->GetPosition(Open->pFile, &Position))) return -1;
      return (INT32)Position;
    case IOS_FIOREADDIR: {
      DirStream *Stream = (DirStream *)Argument;
      if (!Open->bDirectory || Stream == NULL || Stream->lCookie < 0) return -1;
      // The cookie indexes the sorted list. At the end it is pinned to the count and -1 is
      // returned, so repeated calls keep returning -1.
      if ((UINT32)Stream->lCookie >= Open->ulEntryCount) {
        Stream->lCookie = (INT32)Open->ulEntryCount;
        return -1;
      }
      InternalCopyMem(Stream->szName, Open->pEntries[Stream->lCookie], DIR_STREAM_NAME_SIZE);
      Stream->lCookie++;
      return 0;
    }
    case IOS_FIOFSTATGET:
      return StatOf(Open, (StatRecord *)Argument);
    default:
      return -1;
  }
}

static CONST IOS_DRIVER_FUNCS mOfs1Funcs = {Ofs1Create, Ofs1Delete, Ofs1Open, Ofs1Close,
                                            Ofs1Read,   Ofs1Write,  Ofs1Ioctl};

EFI_STATUS VirtOfs1Init(VOID) {
  VIRT_OFS1_DEVICE *Ofs1 = &mVirtBoard->stOfs1;
  mVirtBoard->stFileDevice.szDeviceName = "ofs1:";
  mVirtBoard->stFileDevice.pDriver = &mOfs1Funcs;
  mVirtBoard->stFileDevice.pDevice = &Ofs1->stHeader;
  // The device fields are set even when there is no root, so the device exists with pFolder NULL,
  // and every open or delete on it returns -1.
  if (mVirtBoard->pRoot == NULL) return EFI_NOT_READY;
  return mVirtBoard->pRoot->Open(mVirtBoard->pRoot, &Ofs1->pFolder, (CHAR16 *)OFS1_FOLDER,
                                 EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY);
}
