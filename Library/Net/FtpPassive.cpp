// The data address and port of a passive-mode reply:
// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
#include <Library/NetLib.h>

#include "FtpClient.h"

static BOOLEAN EndOfLine(CHAR8 Character) { return Character == '\0' || Character == '\n'; }

// The first Wanted character at or after Text, before the end of the line.
static CHAR8 *FindInLine(CHAR8 *Text, CHAR8 Wanted) {
  for (; !EndOfLine(*Text); Text++) {
    if (*Text == Wanted) return Text;
  }
  return NULL;
}

EFI_STATUS FtpParsePassiveReply(CHAR8 *Text, UINT8 Address[4], UINT16 *Port) {
  CHAR8 *Open = NULL;
  for (CHAR8 *Cursor = Text; *Cursor != '\0'; Cursor++) {
    if (*Cursor == '(') {
      Open = Cursor;
      break;
    }
  }
  if (Open == NULL) return EFI_NOT_FOUND;

  // h1,h2,h3,h4 becomes the dotted text h1.h2.h3.h4.
  CHAR8 *Host = Open + 1;
  CHAR8 *Cursor = Host;
  UINT32 Commas = 0;
  for (; !EndOfLine(*Cursor); Cursor++) {
    if (*Cursor != ',') continue;
    if (++Commas == 4) break;
    *Cursor = '.';
  }
  if (Commas < 4) return EFI_NOT_FOUND;
  *Cursor = '\0';
  if (EFI_ERROR(AsciiIpTextToAddress(Host, Address))) return EFI_NOT_FOUND;

  CHAR8 *High = Cursor + 1;
  CHAR8 *Comma = FindInLine(High, ',');
  if (Comma == NULL) return EFI_NOT_FOUND;
  CHAR8 *Low = Comma + 1;
  if (FindInLine(Low, ')') == NULL) return EFI_NOT_FOUND;
  UINT32 P1 = ParseDecimal(High);
  UINT32 P2 = ParseDecimal(Low);
  if (P1 > 255 || P2 > 255) return EFI_NOT_FOUND;
  *Port = (UINT16)(P1 * 256 + P2);
  return EFI_SUCCESS;
}
