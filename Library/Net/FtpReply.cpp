// Reading FTP replies on the control connection. A reply may arrive in
// pieces, several replies may arrive in one piece, and a line may be longer
// than the buffer; every index stays inside what was received.
#include <Library/BaseLib.h>

#include "FtpClient.h"

// What is kept of a line that fills the whole buffer: its code and
// separator, and some of its text.
#define FTP_LONG_LINE_HEAD 64

UINT32 ParseDecimal(CONST CHAR8 *Text) {
  while (*Text == '\n' || *Text == '\r' || *Text == ' ') Text++;
  UINT32 Value = 0;
  for (; *Text >= '0' && *Text <= '9'; Text++) {
    UINT32 Digit = (UINT32)(*Text - '0');
    if (Value > (0xFFFFFFFFu - Digit) / 10) return 0xFFFFFFFFu;
    Value = Value * 10 + Digit;
  }
  return Value;
}

BOOLEAN FtpReplyFindLastLine(CONST CHAR8 *Buffer, UINT32 Held, UINT32 *LineStart, UINT32 *LineFeed) {
  UINT32 Start = 0;
  for (UINT32 Index = 0; Index < Held; Index++) {
    if (Buffer[Index] != '\n') continue;
    // A continuation line has '-' right after its code.
    if (Start + 3 < Index && Buffer[Start + 3] == '-') {
      Start = Index + 1;
      continue;
    }
    *LineStart = Start;
    *LineFeed = Index;
    return TRUE;
  }
  *LineStart = Start;
  return FALSE;
}

// The code of the line at Line, from at most its first three characters
// before End.
static UINT32 ReplyCode(CONST CHAR8 *Line, UINT32 End) {
  CHAR8 Digits[4] = {0, 0, 0, 0};
  for (UINT32 Index = 0; Index < 3 && Index < End; Index++) Digits[Index] = Line[Index];
  return ParseDecimal(Digits);
}

EFI_STATUS FtpReadReply(TcpConnection *Control, UINT32 *Code, CHAR8 **Text) {
  CHAR8 *Buffer = Control->ReplyBuffer;
  UINT32 Held = 0;
  if (Control->ReplyUnreadLength > 0) {
    InternalCopyMem(Buffer, Buffer + Control->ReplyUnreadStart, Control->ReplyUnreadLength);
    Held = Control->ReplyUnreadLength;
    Control->ReplyUnreadLength = 0;
  }

  UINT32 LineStart = 0;
  UINT32 LineFeed = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  while (!FtpReplyFindLastLine(Buffer, Held, &LineStart, &LineFeed)) {
    if (LineStart > 0) {
      // Lines before the incomplete one are done with.
      InternalCopyMem(Buffer, Buffer + LineStart, Held - LineStart);
      Held -= LineStart;
      LineStart = 0;
    }
    if (Held == TCP_REPLY_BUFFER_SIZE) Held = FTP_LONG_LINE_HEAD;  // drop the middle of an overlong line
    if (Control->RxTimedOut) {
      Status = EFI_TIMEOUT;
    } else {
      UINT32 Length = TCP_REPLY_BUFFER_SIZE - Held;
      Status = TcpReceive(Control->Tcp4, &Control->RxToken, Buffer + Held, &Length, &Control->RxDone);
      if (Status == EFI_TIMEOUT) Control->RxTimedOut = TRUE;
      if (!EFI_ERROR(Status) && Length == 0) Status = EFI_PROTOCOL_ERROR;  // a stack that delivers nothing
      if (Length > TCP_REPLY_BUFFER_SIZE - Held) Length = TCP_REPLY_BUFFER_SIZE - Held;
      Held += Length;
    }
    if (EFI_ERROR(Status)) {
      // The reply is incomplete: the code of what arrived, no text.
      *Code = ReplyCode(Buffer, Held);
      Buffer[Held] = '\0';
      if (Text != NULL) *Text = Buffer + Held;
      return Status;
    }
  }

  *Code = ReplyCode(Buffer + LineStart, LineFeed - LineStart);
  if (LineFeed + 1 < Held) {
    Control->ReplyUnreadStart = LineFeed + 1;
    Control->ReplyUnreadLength = Held - (LineFeed + 1);
  }
  // The text runs from after the code and its separator to the end of the
  // line, without its CR LF.
  UINT32 TextStart = LineStart + 4 <= LineFeed ? LineStart + 4 : LineFeed;
  UINT32 TextEnd = LineFeed;
  if (TextEnd > TextStart && Buffer[TextEnd - 1] == '\r') TextEnd--;
  Buffer[TextEnd] = '\0';
  if (Text != NULL) *Text = Buffer + TextStart;
  return EFI_SUCCESS;
}
