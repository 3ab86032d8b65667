// bootsim health DIR [--repair]: the state of a board's NAND card as kvfs
// reports it after a mount (blocks used, erased and bad, erase counts, what
// the mount found to repair) and a read-back of every file through the
// kvfs driver protocol. Read-only unless --repair.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

struct HealthRequest {
  std::string directory;
  bool repair = false;  // mount writable and mend; else read-only
  std::string map;      // --map FILE.svg: the wear map, when given
};

// Adds health; a parse fills *request.
void AddHealthCommand(tools::ToolCommandLine *commandLine, HealthRequest *request);

// kExitDone when healthy; kExitUnhealthy when a file did not read back, an
// object is damaged or the card is unavailable; kExitBoardError;
// kExitLocalFileError when the map cannot be written.
int RunHealthCommand(const HealthRequest &request);

}  // namespace bootsim
