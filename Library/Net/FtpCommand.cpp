/*
 * Formats a command into the control connection's command buffer, truncating it to that buffer,
 * and sends it without the terminating NUL.
 */
#include <Library/PrintLib.h>

#include "FtpClient.h"

EFI_STATUS FtpSendCommand(TcpConnection *Control, CONST CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Length = AsciiVSPrint(Control->CommandBuffer, sizeof(Control->CommandBuffer), Format, Marker);
  VA_END(Marker);
  return TcpSend(Control->Tcp4, &Control->TxToken, Control->CommandBuffer, (UINT32)Length, &Control->TxDone);
}
