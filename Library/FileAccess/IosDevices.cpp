// The I/O system's driver table, device list, device lookup, path join and
// error printing.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

#include "FileAccessState.h"
#include "IoSystemState.h"

IOS_STATE *IosState(VOID) { return &FileAccessState()->stIos; }

VOID IosInit(VOID) {
  // Zeroing first clears every driver slot, descriptor, hook and error word, and drops the device
  // list (devices added earlier are forgotten), before the default path is written again.
  InternalSetMem(IosState(), sizeof(IOS_STATE), 0);
  IosDefPathSet(IOS_DEFAULT_PATH);
}

// Takes the first free slot, whose index becomes the driver number that IosDevAdd expects; -1 for
// a NULL table or a full table. The same table may be installed more than once.
INT32 IosDrvInstall(CONST IOS_DRIVER_FUNCS *Funcs) {
  if (Funcs == NULL) return -1;
  for (INT32 Index = 0; Index < IOS_MAX_DRIVERS; Index++) {
    IOS_DRIVER_ENTRY *Entry = &IosState()->astDrivers[Index];
    if (Entry->bInUse) continue;
    Entry->stFuncs = *Funcs;
    Entry->bInUse = TRUE;
    return Index;
  }
  return -1;
}

INT32 IosDevAdd(IOS_DEV_HDR *Device, CONST CHAR8 *Name, INT32 DrvNum) {
  // The driver number must name an installed slot, because IosDriverOf later indexes the table
  // with it unchecked.
  if (Device == NULL || Name == NULL || DrvNum < 0 || DrvNum >= IOS_MAX_DRIVERS) return -1;
  if (!IosState()->astDrivers[DrvNum].bInUse) return -1;
  UINTN Length = AsciiStrnLen(Name, IOS_DEV_NAME_MAX);
  // The name must hold between 1 and IOS_DEV_NAME_MAX - 1 characters so it fits the header's name
  // field with its terminator.
  if (Length == 0 || Length >= IOS_DEV_NAME_MAX) return -1;
  for (IOS_DEV_HDR *Other = IosState()->pDevList; Other != NULL; Other = Other->pNext) {
    // Refuses a header already in the list as well as a name already taken, so no two devices
    // share a name and the list has no cycle.
    if (Other == Device || AsciiStrCmp(Other->szName, Name) == 0) return -1;
  }
  InternalCopyMem(Device->szName, Name, Length + 1);
  Device->sDrvNum = (INT16)DrvNum;
  // New devices go to the front; the header is the caller's memory and must stay valid while
  // listed.
  Device->pNext = IosState()->pDevList;
  IosState()->pDevList = Device;
  return 0;
}

VOID IosDefPathSet(CONST CHAR8 *Path) {
  IosState()->szDefaultPath[0] = '\0';
  if (Path != NULL) IosPathAppend(IosState()->szDefaultPath, Path, AsciiStrLen(Path));
}

// Either hook may be NULL, which turns it off.
VOID IosHooksSet(IOS_FD_HOOK OpenHook, IOS_FD_HOOK FreeHook) {
  IosState()->pfnOpenHook = OpenHook;
  IosState()->pfnFreeHook = FreeHook;
}

IOS_DEV_HDR *IosDevMatch(CONST CHAR8 *Path) {
  IOS_DEV_HDR *Best = NULL;
  UINTN BestLength = 0;
  if (Path == NULL) return NULL;
  for (IOS_DEV_HDR *Device = IosState()->pDevList; Device != NULL; Device = Device->pNext) {
    UINTN Length = AsciiStrLen(Device->szName);
    // Only a strictly longer name replaces the best match. With devices "mfs:" and "mfs:x", the
    // path "mfs:x/a" picks "mfs:x".
    if (Length > BestLength && AsciiStrnCmp(Device->szName, Path, Length) == 0) {
      Best = Device;
      BestLength = Length;
    }
  }
  return Best;
}

IOS_DEV_HDR *IosDevFind(CONST CHAR8 *Path, CONST CHAR8 **Remainder) {
  IOS_DEV_HDR *Device = IosDevMatch(Path);
  if (Device != NULL) {
    if (Remainder != NULL) *Remainder = Path + AsciiStrLen(Device->szName);
    return Device;
  }
  // When Path starts with no device name, it falls back to the default path's device, and the
  // whole Path becomes the remainder.
  Device = IosDevMatch(IosState()->szDefaultPath);
  if (Device == NULL) {
    IosPrintErr("S_iosLib_DEVICE_NOT_FOUND\n");
    return NULL;
  }
  if (Remainder != NULL) *Remainder = Path;
  return Device;
}

BOOLEAN IosPathAppend(CHAR8 *Result, CONST CHAR8 *Text, UINTN TextLength) {
  UINTN Length = AsciiStrLen(Result);
  // Copies at most TextLength characters, stopping early at Text's terminator or when the buffer
  // holds IOS_PATH_MAX - 1 characters.
  while (TextLength > 0 && *Text != '\0' && Length < IOS_PATH_MAX - 1) {
    Result[Length++] = *Text++;
    TextLength--;
  }
  Result[Length] = '\0';
  // TRUE only when all the wanted text was copied. Text left over after the buffer filled gives
  // FALSE.
  return TextLength == 0 || *Text == '\0';
}

INT32 IosPathJoin(CONST CHAR8 *DefaultPath, CONST CHAR8 *Path, CHAR8 *Result) {
  if (DefaultPath == NULL || Result == NULL) return -1;
  Result[0] = '\0';
  BOOLEAN Whole = TRUE;
  if (Path == NULL || Path[0] == '\0') {
    Whole = IosPathAppend(Result, DefaultPath, AsciiStrLen(DefaultPath));
  } else if (IosDevMatch(Path) != NULL) {
    Whole = IosPathAppend(Result, Path, AsciiStrLen(Path));
  } else {
    // The default path's device part and the remainder behind it.
    IOS_DEV_HDR *DefaultDevice = IosDevMatch(DefaultPath);
    UINTN DeviceLength = DefaultDevice == NULL ? 0 : AsciiStrLen(DefaultDevice->szName);
    CONST CHAR8 *DefaultRest = DefaultPath + DeviceLength;
    // Worked case: default "mfs:/dir" and Path "a.txt" give "mfs:", then "/dir", then "/", then
    // "a.txt", which makes "mfs:/dir/a.txt". A Path starting with '/' gets no device part, so
    // IosDevFind later falls back to the default device.
    if (Path[0] != '/') Whole = IosPathAppend(Result, DefaultPath, DeviceLength);
    // A rooted Path keeps the default device part (unless it starts with '/') but drops the
    // default directory.
    BOOLEAN Rooted = Path[0] == '/' || Path[0] == '\\' || Path[0] == '~' || Path[0] == '$';
    UINTN RestLength = AsciiStrLen(DefaultRest);
    if (!Rooted && RestLength > 0) {
      // Once an append comes up short, the && skips the later appends, so Whole stays FALSE.
      Whole = Whole && IosPathAppend(Result, DefaultRest, RestLength);
      if (DefaultRest[RestLength - 1] != '/') Whole = Whole && IosPathAppend(Result, "/", 1);
    }
    Whole = Whole && IosPathAppend(Result, Path, AsciiStrLen(Path));
  }
  // A path cut to fit would name another file: refuse it instead.
  if (!Whole) {
    Result[0] = '\0';
    IosState()->lErrno = IOS_ERR_NAME_TOO_LONG;
    return -1;
  }
  return 0;
}

INT32 IosFullFileNameGet(CONST CHAR8 *Path, IOS_DEV_HDR **Device, CHAR8 *Remainder) {
  CHAR8 Joined[IOS_PATH_MAX];
  CONST CHAR8 *Rest = NULL;
  if (Device == NULL || Remainder == NULL) return -1;
  // The joined path fits IOS_PATH_MAX, so copying its remainder into the caller's buffer of that
  // size cannot be cut short.
  if (IosPathJoin(IosState()->szDefaultPath, Path, Joined) != 0) return -1;
  IOS_DEV_HDR *Found = IosDevFind(Joined, &Rest);
  if (Found == NULL) return -1;
  Remainder[0] = '\0';
  IosPathAppend(Remainder, Rest, AsciiStrLen(Rest));
  *Device = Found;
  return 0;
}

// Error words are set only on some failure paths and are never cleared by a success, so read them
// right after a call that returned -1.
INT32 IosErrno(VOID) { return IosState()->lErrno; }
INT32 IosDriverErrno(VOID) { return IosState()->lDriverErrno; }

VOID IosPrintErr(CONST CHAR8 *Format, ...) {
  CHAR8 Buffer[256];
  VA_LIST Marker;
  VA_START(Marker, Format);
  // AsciiVSPrint cuts the text to fit the 256-byte buffer. The characters then go out one at a
  // time on the console.
  AsciiVSPrint(Buffer, sizeof(Buffer), Format, Marker);
  VA_END(Marker);
  for (UINTN Index = 0; Buffer[Index] != '\0'; Index++) ConsolePutChar(Buffer[Index]);
}
