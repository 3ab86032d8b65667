// One retrieval on a passive data connection. The file counts as received
// only when the data connection ended normally, the server confirmed the
// transfer (226 or 250) and, when it announced a size, every byte arrived.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FtpClient.h"

// How many more replies are read when one is not a usable passive reply.
#define FTP_PASSIVE_REREADS 9

// 150 and 125 are the replies that start a transfer on the data connection.
static BOOLEAN IsTransferStart(UINT32 Code) { return Code == 150 || Code == 125; }
// 226 and 250 confirm that the transfer completed.
static BOOLEAN IsTransferDone(UINT32 Code) { return Code == 226 || Code == 250; }

// TYPE I and PASV: the data connection's address and port.
static EFI_STATUS FtpEnterPassive(TcpConnection *Control, UINT8 Address[4], UINT16 *Port) {
  UINT32 Code = 0;
  CHAR8 *Text = NULL;
  EFI_STATUS Status = FtpSendCommand(Control, "TYPE I\n");
  if (!EFI_ERROR(Status)) Status = FtpReadReply(Control, &Code, NULL);
  if (!EFI_ERROR(Status)) Status = FtpSendCommand(Control, "PASV\n");
  if (!EFI_ERROR(Status)) Status = FtpReadReply(Control, &Code, &Text);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    return Status;
  }
  // When a reply holds no usable address and port, up to FTP_PASSIVE_REREADS more replies are read
  // and parsed. With 9, at most 10 replies are tried in all.
  Status = FtpParsePassiveReply(Text, Address, Port);
  for (UINT32 Tries = 0; EFI_ERROR(Status) && Tries < FTP_PASSIVE_REREADS; Tries++) {
    EFI_STATUS ReadStatus = FtpReadReply(Control, &Code, &Text);
    if (EFI_ERROR(ReadStatus)) {
      DebugPrint(DEBUG_ERROR, "Status = %r\n", ReadStatus);
      return ReadStatus;
    }
    Status = FtpParsePassiveReply(Text, Address, Port);
  }
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Failed to get data connection's <ip, port> from the server's response.\n");
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// Receives until the server closes the data connection.
static EFI_STATUS FtpReceiveData(TcpConnection *Data, UINT8 *Buffer, UINT32 *Received) {
  *Received = 0;
  for (;;) {
    // This stops before a receive could run past the buffer. With Received at FTP_FILE_SIZE_LIMIT
    // - 1000, a 1460-byte chunk would not fit, so the file is refused even if fewer bytes remain.
    if (*Received + FTP_RECEIVE_CHUNK > FTP_FILE_SIZE_LIMIT) {
      DebugPrint(DEBUG_ERROR, "ERROR: The size of file exceed 0x%x.\n", FTP_FILE_SIZE_LIMIT);
      return EFI_BAD_BUFFER_SIZE;
    }
    // The firmware core's SetMem: the platform's fastest fill, this runs
    // once per segment.
    gBS->SetMem(Buffer + *Received, FTP_RECEIVE_CHUNK, 0);
    UINT32 Length = FTP_RECEIVE_CHUNK;
    EFI_STATUS Status = TcpReceive(Data->Tcp4, &Data->RxToken, Buffer + *Received, &Length, &Data->RxDone);
    // Bytes may come together with the end of the connection.
    if ((Status == EFI_SUCCESS || Status == EFI_CONNECTION_FIN) && Length <= FTP_RECEIVE_CHUNK) *Received += Length;
    // The server closing the data connection is the normal end of the file.
    if (Status == EFI_CONNECTION_FIN) return EFI_SUCCESS;
    if (EFI_ERROR(Status)) return Status;
  }
}

EFI_STATUS FtpRetrieve(TcpConnection *Control, CONST CHAR8 *RemoteFile, UINT8 *Buffer, UINT32 *Size) {
  TcpConnection Data;
  // Data is a second connection for the file contents. Every path after a successful create closes
  // and destroys it at Cleanup.
  EFI_STATUS Status = TcpConnectionCreate(&Data);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    return Status;
  }
  DebugPrint(DEBUG_ERROR, "Download file %a from server.\n", RemoteFile);

  UINT8 Address[4];
  UINT16 Port = 0;
  UINT32 Code = 0;
  CHAR8 *Text = NULL;
  BOOLEAN SizeKnown = FALSE;
  UINT32 AnnouncedSize = 0;
  UINT32 Received = 0;

  Status = FtpEnterPassive(Control, Address, &Port);
  if (EFI_ERROR(Status)) goto Cleanup;
  Status = TcpConfigure(Data.Tcp4, Address, Port);
  if (EFI_ERROR(Status)) goto Cleanup;
  // The data connection is opened before SIZE and RETR are sent on the control connection.
  Status = TcpConnect(Data.Tcp4);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Failed to establish the data connection, %r\n", Status);
    goto Cleanup;
  }

  // SIZE is optional. A code other than 213 just leaves the size unchecked; only a send or read
  // failure ends the retrieval.
  Status = FtpSendCommand(Control, "SIZE %a\n", RemoteFile);
  if (!EFI_ERROR(Status)) Status = FtpReadReply(Control, &Code, &Text);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    goto Cleanup;
  }
  if (Code == 213) {
    DebugPrint(DEBUG_ERROR, "[%a]\n", Text);
    // ParseDecimal skips leading blanks. Text without digits gives 0, and an oversized number
    // gives 0xFFFFFFFF; Received must then match that value.
    AnnouncedSize = ParseDecimal(Text);
    SizeKnown = TRUE;
    DebugPrint(DEBUG_ERROR, "%a: 0x%x bytes.\n", RemoteFile, AnnouncedSize);
  }

  Status = FtpSendCommand(Control, "RETR %a\n", RemoteFile);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    goto Cleanup;
  }
  Status = FtpReadReply(Control, &Code, &Text);
  // A read failure or any code other than 150 or 125 is reported as a missing file, with
  // EFI_NOT_FOUND.
  if (EFI_ERROR(Status) || !IsTransferStart(Code)) {
    DebugPrint(DEBUG_ERROR, "%a does not exist on server\n", RemoteFile);
    Status = EFI_NOT_FOUND;
    goto Cleanup;
  }

  Status = FtpReceiveData(&Data, Buffer, &Received);
  if (EFI_ERROR(Status)) goto Cleanup;

  Status = FtpReadReply(Control, &Code, &Text);
  if (EFI_ERROR(Status) || !IsTransferDone(Code)) {
    DebugPrint(DEBUG_ERROR, "Error, code :%d, server response: %a.\n", Code, Text == NULL ? "" : Text);
    // A readable reply with the wrong code becomes EFI_PROTOCOL_ERROR, while a read failure keeps
    // its own status.
    if (!EFI_ERROR(Status)) Status = EFI_PROTOCOL_ERROR;
    goto Cleanup;
  }
  // Example: SIZE announced 0x1000, but the data ended after 0xF00 bytes. The retrieval fails and
  // *Size is left unchanged.
  if (SizeKnown && Received != AnnouncedSize) {
    DebugPrint(DEBUG_ERROR, "Error, received 0x%x bytes of %a, the server announced 0x%x.\n", Received, RemoteFile,
               AnnouncedSize);
    Status = EFI_PROTOCOL_ERROR;
    goto Cleanup;
  }
  *Size = Received;
  DebugPrint(DEBUG_ERROR, "%a Download Successfully, Size:0x%x\n", RemoteFile, Received);

  // *Size is already set at this point, yet a failure of REST 0 or its reply still becomes the
  // returned status.
  Status = FtpSendCommand(Control, "REST 0\n");
  if (!EFI_ERROR(Status)) Status = FtpReadReply(Control, &Code, NULL);
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);

// The control connection stays open here, so the caller can still send QUIT.
Cleanup:
  TcpClose(Data.Tcp4);
  TcpConnectionDestroy(&Data);
  return Status;
}
