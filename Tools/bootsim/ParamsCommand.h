// bootsim params: shows a board's system parameter area and changes it
// through the firmware's own routines.
#pragma once

#include <string>
#include <vector>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// args: DIR, optionally followed by "set" and KEY=VALUE settings (ip, mask,
// gw, bootline). Exit status 0 done, 1 the firmware could not save, 64
// usage, 70 board directory error.
int RunParamsCommand(const std::vector<std::string> &args);

// The params command on the command line; its arguments go to *args.
void AddParamsCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args);

}  // namespace bootsim
