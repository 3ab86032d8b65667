// bootsim net: shows and changes a board's network settings (the net_*
// keys of board.txt).
#pragma once

#include <string>
#include <vector>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// args: DIR, then KEY=VALUE settings with the board.txt key names without
// their "net_" prefix; "routes=none" drops every map entry. Exit status 0,
// 64 usage, 70 board directory error.
int RunNetCommand(const std::vector<std::string> &args);

// The net command on the command line; its arguments go to *args.
void AddNetCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args);

}  // namespace bootsim
