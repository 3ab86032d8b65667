// bootsim health DIR: the state of a board's NAND card as kvfs reports it
// after a mount (blocks used, erased and bad, erase counts) and a read-back
// of every file through the kvfs driver protocol.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// Adds health; a parse fills *directory.
void AddHealthCommand(tools::ToolCommandLine *commandLine, std::string *directory);

// kExitDone when healthy; kExitUnhealthy when a file did not read back or
// the card is unavailable; kExitBoardError.
int RunHealthCommand(const std::string &directory);

}  // namespace bootsim
