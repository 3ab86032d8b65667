// The test host record ("equip code") in the test area of the boot flash:
// written by UetSetTestParameters, read back by the test-mode download.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#define EQUIP_MARKER "ICT"
#define EQUIP_MARKER_LENGTH 3u
#define EQUIP_SEPARATOR '*'
#define EQUIP_BUFFER_SIZE 92u
#define EQUIP_FIELDS 3u
// Error number of a record without its marker.
#define EQUIP_NO_MARKER 4

// The test host used when the record cannot be read (board-view address:
// the board's network map decides where it leads).
#define EQUIP_DEFAULT_HOST "192.168.1.100"
#define EQUIP_DEFAULT_DIRECTORY "D:\\KR\\"
#define EQUIP_DEFAULT_FILE "exbios.qbx"

static CONST UINT32 mFieldMax[EQUIP_FIELDS] = {EQUIP_HOST_MAX, EQUIP_DIRECTORY_MAX, EQUIP_FILE_MAX};

// A field is 1 to Max characters without the separator.
static BOOLEAN FieldUsable(CONST CHAR8 *Text, UINT32 Max) {
  if (Text == NULL) return FALSE;
  UINTN Length = AsciiStrnLen(Text, Max + 1);
  if (Length == 0 || Length > Max) return FALSE;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] == EQUIP_SEPARATOR) return FALSE;
  }
  return TRUE;
}

EFI_STATUS SaveTestParameters(CHAR8 *HostAddress, CHAR8 *Directory, CHAR8 *FileName) {
  CONST CHAR8 *Fields[EQUIP_FIELDS] = {HostAddress, Directory, FileName};
  UINTN Total = EQUIP_MARKER_LENGTH;
  for (UINT32 Index = 0; Index < EQUIP_FIELDS; Index++) {
    if (!FieldUsable(Fields[Index], mFieldMax[Index])) return EFI_INVALID_PARAMETER;
    Total += AsciiStrLen(Fields[Index]) + 1;
  }
  if (Total > EQUIP_CODE_SIZE) return EFI_INVALID_PARAMETER;
  CHAR8 Buffer[EQUIP_BUFFER_SIZE];
  InternalSetMem(Buffer, sizeof(Buffer), 0);
  UINTN Used = EQUIP_MARKER_LENGTH;
  InternalCopyMem(Buffer, EQUIP_MARKER, EQUIP_MARKER_LENGTH);
  for (UINT32 Index = 0; Index < EQUIP_FIELDS; Index++) {
    UINTN Length = AsciiStrLen(Fields[Index]);
    InternalCopyMem(Buffer + Used, Fields[Index], Length);
    Used += Length;
    Buffer[Used++] = EQUIP_SEPARATOR;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "bybuf=%a\n", Buffer, 0);
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (!EFI_ERROR(Status)) Status = Flash->Write(Flash, TEST_PARAM_RECORD_OFFSET, Buffer, EQUIP_CODE_SIZE);
  if (EFI_ERROR(Status)) BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Status=%r\n", Status, 0);
  return Status;
}

// Reads the fields of Record (EQUIP_CODE_SIZE bytes) into Outputs, each a
// buffer of its maximum plus one; the error number of the last bad field,
// or 0. Nothing past the record is read.
static INT32 ReadFields(CONST CHAR8 *Record, CHAR8 *Outputs[EQUIP_FIELDS]) {
  INT32 Error = 0;
  UINT32 At = EQUIP_MARKER_LENGTH;
  for (UINT32 Field = 0; Field < EQUIP_FIELDS; Field++) {
    UINT32 Start = At;
    while (At < EQUIP_CODE_SIZE && Record[At] != EQUIP_SEPARATOR && Record[At] != '\0') At++;
    UINT32 Length = At - Start;
    UINT32 Kept = Length > mFieldMax[Field] ? mFieldMax[Field] : Length;
    InternalCopyMem(Outputs[Field], Record + Start, Kept);
    Outputs[Field][Kept] = '\0';
    BOOLEAN Ended = At < EQUIP_CODE_SIZE && Record[At] == EQUIP_SEPARATOR;
    if (Length == 0 || Length > mFieldMax[Field] || !Ended) Error = (INT32)Field + 1;
    if (!Ended) break;
    At++;
  }
  return Error;
}

INT32 ParseIctText(CHAR8 *HostAddress, CHAR8 *Directory, CHAR8 *FileName) {
  CHAR8 *Outputs[EQUIP_FIELDS] = {HostAddress, Directory, FileName};
  for (UINT32 Field = 0; Field < EQUIP_FIELDS; Field++) Outputs[Field][0] = '\0';
  CONST CHAR8 *Record = (CONST CHAR8 *)PhysMemMap(FLASH_MAPPED_BASE + TEST_PARAM_RECORD_OFFSET, EQUIP_CODE_SIZE);
  INT32 Error = EQUIP_NO_MARKER;
  if (Record != NULL && AsciiStrnCmp(Record, EQUIP_MARKER, EQUIP_MARKER_LENGTH) == 0) {
    Error = ReadFields(Record, Outputs);
  }
  if (Error == 0) return 0;
  DebugPrint(DEBUG_ERROR, "\r\nthe fomat is 'ICT%a*%a*%a*'!\n", HostAddress, Directory, FileName);
  DebugPrint(DEBUG_ERROR, "\r\nread equip code error,errorNo is %d!,it will use default code!\n", Error);
  AsciiStrJoin(HostAddress, EQUIP_HOST_MAX + 1, EQUIP_DEFAULT_HOST, "");
  AsciiStrJoin(Directory, EQUIP_DIRECTORY_MAX + 1, EQUIP_DEFAULT_DIRECTORY, "");
  AsciiStrJoin(FileName, EQUIP_FILE_MAX + 1, EQUIP_DEFAULT_FILE, "");
  DebugPrint(DEBUG_ERROR, "\r\nthe fomat should be as 'ICT%a*%a*%a*'!\n", HostAddress, Directory, FileName);
  return Error;
}
