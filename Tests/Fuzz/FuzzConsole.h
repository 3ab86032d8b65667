// Console and boot log text in a fuzz run. No target reads what the firmware
// prints, and printing was most of what an input cost: every message was
// formatted and then sent character by character through the console UART
// model (three register accesses a character). The fuzz programs link their
// own DebugPrint (FuzzConsole.cpp) in place of the console library's, which
// drops each message unformatted; the boot log is switched off. Code that
// writes to the console directly (ConsolePutChar) still reaches the UART
// model, whose text FuzzBoard::BeginInput clears.
//
// A target that checks a message, or whose parser prints strings taken from
// the input (so that formatting reads input bytes), turns formatting on: each
// message is then formatted by the firmware's formatter into one buffer that
// the next message overwrites. Nothing is sent anywhere, nothing piles up.
#pragma once

namespace fuzz {

// Drops console messages and switches the boot log off (FuzzBoard does this
// before a target's set-up).
void DropUncheckedText();

// Formats each message into LastMessage() instead of dropping it.
void FormatConsoleMessages(bool format);
const char *LastMessage();

}  // namespace fuzz
