// One complete FTP exchange: control connection, login, one retrieval,
// quit.
#include <Library/DebugLib.h>

#include "FtpClient.h"
#include "NicList.h"

// Only a 230 reply to PASS counts as logged in. A failed read of that reply or any other code
// gives EFI_ACCESS_DENIED.
EFI_STATUS FtpLogin(TcpConnection *Control, CONST CHAR8 *User, CONST CHAR8 *Password) {
  EFI_STATUS Status = TcpConnect(Control->Tcp4);
  if (EFI_ERROR(Status)) return Status;
  UINT32 Code = 0;
  // The greeting's code is not examined, but a control connection that
  // cannot be read is of no use.
  Status = FtpReadReply(Control, &Code, NULL);
  if (EFI_ERROR(Status)) return Status;
  // A NULL User selects an anonymous login, and its fixed password replaces whatever Password was
  // given.
  if (User == NULL) {
    User = "anonymous";
    Password = FTP_ANONYMOUS_PASSWORD;
  }
  Status = FtpSendCommand(Control, "USER %a\n", User);
  if (EFI_ERROR(Status)) return Status;
  Status = FtpReadReply(Control, &Code, NULL);
  if (EFI_ERROR(Status)) return Status;
  FtpSendCommand(Control, "PASS %a\n", Password);
  Status = FtpReadReply(Control, &Code, NULL);
  if (EFI_ERROR(Status) || Code != 230) return EFI_ACCESS_DENIED;
  DebugPrint(DEBUG_ERROR, "Connected to the ftp server.\n");
  return EFI_SUCCESS;
}

EFI_STATUS FtpQuit(TcpConnection *Control) {
  EFI_STATUS Status = FtpSendCommand(Control, "QUIT\n");
  if (EFI_ERROR(Status)) return Status;
  UINT32 Code = 0;
  Status = FtpReadReply(Control, &Code, NULL);
  if (EFI_ERROR(Status)) return Status;
  // The control connection is closed only after the reply to QUIT was read.
  return TcpClose(Control->Tcp4);
}

EFI_STATUS FtpGetFile(CONST UINT8 Address[4], CONST CHAR8 *User, CONST CHAR8 *Password, CONST CHAR8 *RemoteFile,
                      UINT8 *Buffer, UINT32 *Size) {
  // No exchange starts without a default address; EFI_NO_MAPPING is returned instead.
  if (!NetWaitDefaultAddress()) return EFI_NO_MAPPING;
  TcpConnection Control;
  EFI_STATUS Status = TcpConnectionCreate(&Control);
  if (EFI_ERROR(Status)) return Status;
  Status = TcpConfigure(Control.Tcp4, Address, FTP_CONTROL_PORT);
  if (!EFI_ERROR(Status)) Status = FtpLogin(&Control, User, Password);
  if (!EFI_ERROR(Status)) Status = FtpRetrieve(&Control, RemoteFile, Buffer, Size);
  // QUIT is tried whatever happened before, and its result never changes Status.
  FtpQuit(&Control);
  TcpConnectionDestroy(&Control);
  return Status;
}
