// Ctrl-C and SIGTERM stop a command at its next safe point instead of
// killing it in the middle of a write: the signal only sets a flag that the
// long loops poll, and the command then closes what it opened and stops the
// card as at any other end.
#pragma once

namespace bootsim {

// Installs the handlers for SIGINT and SIGTERM.
void CatchInterruptions();

// True once either signal arrived.
bool Interrupted();

}  // namespace bootsim
