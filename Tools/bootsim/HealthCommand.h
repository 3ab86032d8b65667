// bootsim health DIR: the state of a board's NAND card as kvfs reports it
// after a mount (blocks used, erased and bad, erase counts) and a read-back
// of every file through the kvfs driver protocol.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

struct HealthRequest {
  std::string directory;
  std::string map;  // --map FILE.svg: the wear map, when given
};

// Adds health; a parse fills *request.
void AddHealthCommand(tools::ToolCommandLine *commandLine, HealthRequest *request);

// kExitDone when healthy; kExitUnhealthy when a file did not read back or
// the card is unavailable; kExitBoardError; kExitLocalFileError when the
// map cannot be written.
int RunHealthCommand(const HealthRequest &request);

}  // namespace bootsim
