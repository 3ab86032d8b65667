// The front ends the rest of BootAgent calls: a download into board memory
// and a download stored under a storage path.
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/NetLib.h>

#include "FtpClient.h"

// The board's login on its software servers.
#define FTP_BOARD_USER "target"
#define FTP_BOARD_PASSWORD "860"

// Characters of address text the front ends look at.
#define FTP_ADDRESS_TEXT_LENGTH 160

// Widens the text byte by byte for IpTextToAddress, keeping at most 159 characters. A NULL Text
// gives an empty string, which IpTextToAddress refuses because it yields fewer than four parts.
static EFI_STATUS FtpParseServerAddress(CONST CHAR8 *Text, UINT8 Address[4]) {
  CHAR16 Wide[FTP_ADDRESS_TEXT_LENGTH];
  UINTN Index = 0;
  for (; Text != NULL && Text[Index] != '\0' && Index < FTP_ADDRESS_TEXT_LENGTH - 1; Index++) {
    Wide[Index] = (CHAR16)(UINT8)Text[Index];
  }
  // Index ends at 159 at most, so the terminator always fits in Wide.
  Wide[Index] = 0;
  return IpTextToAddress(Wide, Address);
}

// Steps shared by both front ends: address, NIC, the exchange into Buffer.
static EFI_STATUS FtpDownloadInto(CONST CHAR8 *ServerAddress, CONST CHAR8 *User, CONST CHAR8 *Password,
                                  CONST CHAR8 *RemoteFile, PHYS_ADDR Address, UINT32 *Size) {
  UINT8 Server[4];
  if (EFI_ERROR(FtpParseServerAddress(ServerAddress, Server))) {
    DebugPrint(DEBUG_ERROR, "get bootline ERROR\n");
    return EFI_INVALID_PARAMETER;
  }
  // Any failure to find the NIC is reported as EFI_LOAD_ERROR, like every other failure after the
  // address.
  EFI_STATUS Status = TcpGetNicHandle();
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    return EFI_LOAD_ERROR;
  }
  DebugPrint(DEBUG_ERROR, "[%d].[%d].[%d].[%d]\n", Server[0], Server[1], Server[2], Server[3]);
  DebugPrint(DEBUG_ERROR, "%a\n", User == NULL ? "anonymous" : User);
  DebugPrint(DEBUG_ERROR, "%a\n", Password == NULL ? "" : Password);
  DebugPrint(DEBUG_ERROR, "%a\n", RemoteFile);
  // The full FTP_FILE_SIZE_LIMIT is mapped, because FtpGetFile expects that much room whatever the
  // file's real size. A failed mapping also ends in EFI_LOAD_ERROR.
  UINT8 *Buffer = (UINT8 *)PhysMemMap(Address, FTP_FILE_SIZE_LIMIT);
  Status = Buffer == NULL ? EFI_BAD_BUFFER_SIZE : FtpGetFile(Server, User, Password, RemoteFile, Buffer, Size);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Download file %a failed!\n", RemoteFile);
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

// Downloads straight into memory at Address with the board's login. *Size is set only when the
// whole file arrived.
EFI_STATUS FtpDownloadToMemory(CONST CHAR8 *ServerAddress, CONST CHAR8 *RemoteFile, UINT32 *Size,
                               PHYS_ADDR Address) {
  EFI_STATUS Status = FtpDownloadInto(ServerAddress, FTP_BOARD_USER, FTP_BOARD_PASSWORD, RemoteFile, Address, Size);
  if (EFI_ERROR(Status)) return Status;
  DebugPrint(DEBUG_ERROR, "Download file %a success!\n", RemoteFile);
  return EFI_SUCCESS;
}

EFI_STATUS FtpDownloadToFileAs(CONST CHAR8 *ServerAddress, CONST CHAR8 *User, CONST CHAR8 *Password,
                               CONST CHAR8 *RemoteFile, CONST CHAR8 *LocalPath, UINT32 *Size) {
  UINT32 Received = 0;
  // Downloads into FTP_DOWNLOAD_AREA first, so the local file is recreated only after a successful
  // transfer. A failed download leaves it untouched.
  EFI_STATUS Status = FtpDownloadInto(ServerAddress, User, Password, RemoteFile, FTP_DOWNLOAD_AREA, &Received);
  if (EFI_ERROR(Status)) return Status;
  DebugPrint(DEBUG_ERROR, "Download file %a succ!\n", RemoteFile);
  DebugPrint(DEBUG_ERROR, "create file %a start!\n", LocalPath);

  INT32 Kind = 0;
  // Kind is filled here and passed back with the descriptor to FileWrite and FileClose.
  INT32 Descriptor = FileRecreate(&Kind, LocalPath);
  if (Descriptor < 0) {
    DebugPrint(DEBUG_ERROR, "create file %a failed!\n", LocalPath);
    return EFI_LOAD_ERROR;
  }
  Status = EFI_SUCCESS;
  CONST VOID *Content = PhysMemMap(FTP_DOWNLOAD_AREA, FTP_FILE_SIZE_LIMIT);
  // An empty file skips the write and counts as 0 bytes written, so it still yields an empty local
  // file.
  INT32 Written = Received == 0 ? 0 : FileWrite(Kind, Descriptor, Content, Received);
  // A short or failed write is an error, but the descriptor is still closed below.
  if (Written < 0 || (UINT32)Written != Received) {
    DebugPrint(DEBUG_ERROR, "Write file %a failed!\n", LocalPath);
    Status = EFI_LOAD_ERROR;
  }
  if (FileClose(Kind, Descriptor) < 0) {
    DebugPrint(DEBUG_ERROR, "Close file %a .....................................failed\n", LocalPath);
    return EFI_LOAD_ERROR;
  }
  // *Size changes only on full success. A write or close failure leaves the caller's value as it
  // was.
  if (!EFI_ERROR(Status)) *Size = Received;
  return Status;
}

// Same as FtpDownloadToFileAs, with the board's own login.
EFI_STATUS FtpDownloadToFile(CONST CHAR8 *ServerAddress, CONST CHAR8 *RemoteFile, CONST CHAR8 *LocalPath,
                             UINT32 *Size) {
  return FtpDownloadToFileAs(ServerAddress, FTP_BOARD_USER, FTP_BOARD_PASSWORD, RemoteFile, LocalPath, Size);
}
