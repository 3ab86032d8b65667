#include "FuzzConsole.h"

#include <Library/BootupCCLib.h>

#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

namespace fuzz {
namespace {

bool gFormatMessages = false;
CHAR8 gLastMessage[DEBUG_MESSAGE_MAX_LENGTH + 1];

}  // namespace

void DropUncheckedText() {
  gFormatMessages = false;
  gLastMessage[0] = '\0';
  gBiosLogMode = 0;  // off: no entry is built
}

void FormatConsoleMessages(bool format) { gFormatMessages = format; }

const char *LastMessage() { return gLastMessage; }

}  // namespace fuzz

// Takes the place of the console library's DebugPrint in the fuzz programs:
// same levels, same formatter and length limit, no output.
VOID DebugPrint(UINTN ErrorLevel, CONST CHAR8 *Format, ...) {
  if ((ErrorLevel & DEBUG_ENABLED_LEVELS) == 0 || !fuzz::gFormatMessages) return;
  VA_LIST Marker;
  VA_START(Marker, Format);
  AsciiVSPrint(fuzz::gLastMessage, sizeof(fuzz::gLastMessage), Format, Marker);
  VA_END(Marker);
}
