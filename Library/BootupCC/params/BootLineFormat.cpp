#include "params/BootLine.h"

#include <Library/BaseLib.h>
#include <Library/PrintLib.h>

// The head's numbers are written unsigned: an "n" option of 0xFFFFFFFF
// must come back from the head as it went in.
// Flags up to this value are written in decimal, larger ones in hex.
#define BOOT_LINE_DECIMAL_FLAGS_MAX 7u

typedef struct {
  CHAR8 *Text;
  UINTN Capacity;  // characters the line may hold, NUL not counted
  UINTN Length;
  BOOLEAN Overflow;
} LINE_WRITER;

static VOID Append(LINE_WRITER *Writer, CONST CHAR8 *Format, ...) {
  if (Writer->Overflow) return;
  VA_LIST Marker;
  VA_START(Marker, Format);
  // One byte more than the room left shows whether the piece fits.
  UINTN Room = Writer->Capacity - Writer->Length;
  UINTN Written = AsciiVSPrint(Writer->Text + Writer->Length, Room + 2, Format, Marker);
  VA_END(Marker);
  if (Written > Room) {
    Writer->Overflow = TRUE;
    return;
  }
  Writer->Length += Written;
}

static VOID AppendOption(LINE_WRITER *Writer, CONST CHAR8 *Key, CONST CHAR8 *Value) {
  if (Value[0] != '\0') Append(Writer, " %a=%a", Key, Value);
}

INT32 BootLineFormat(CHAR8 *Text, UINTN TextSize, CONST BootParams *Params) {
  if (TextSize == 0) return BOOT_LINE_TOO_LONG;
  // The writer may put one character and a NUL past its capacity before it
  // sees the overflow: keep that inside the caller's buffer.
  CHAR8 Line[BOOT_LINE_MAX_LENGTH + 2];
  LINE_WRITER Writer = {Line, TextSize - 1 < BOOT_LINE_MAX_LENGTH ? TextSize - 1 : BOOT_LINE_MAX_LENGTH, 0, FALSE};
  Line[0] = '\0';
  if (Params->hostName[0] != '\0' || Params->bootFile[0] != '\0') {
    Append(&Writer, "%a(%u,%u)%a:%a", Params->bootDev, Params->unitNum, Params->procNum, Params->hostName,
           Params->bootFile);
  } else {
    Append(&Writer, "%a(%u,%u)", Params->bootDev, Params->unitNum, Params->procNum);
  }
  AppendOption(&Writer, "e", Params->ead);
  AppendOption(&Writer, "b", Params->bad);
  AppendOption(&Writer, "h", Params->had);
  AppendOption(&Writer, "g", Params->gad);
  AppendOption(&Writer, "u", Params->usr);
  AppendOption(&Writer, "pw", Params->passwd);
  if (Params->flags != 0) {
    if ((UINT32)Params->flags <= BOOT_LINE_DECIMAL_FLAGS_MAX) {
      Append(&Writer, " %a=%d", "f", Params->flags);
    } else {
      Append(&Writer, " %a=0x%x", "f", Params->flags);
    }
  }
  AppendOption(&Writer, "tn", Params->targetName);
  AppendOption(&Writer, "s", Params->startupScript);
  AppendOption(&Writer, "o", Params->other);
  if (Writer.Overflow) {
    Text[0] = '\0';
    return BOOT_LINE_TOO_LONG;
  }
  InternalCopyMem(Text, Line, Writer.Length + 1);
  return 0;
}
