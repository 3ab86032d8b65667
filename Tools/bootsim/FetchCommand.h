// bootsim fetch: the firmware's FTP client on a powered-on board puts a
// server's file on the board.
#pragma once

#include <string>
#include <vector>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// args: DIR ftp://user:pass@HOST:PORT/path DEVICE:/dest. Exit status 0 only
// when the whole file arrived; 1 the download or the write failed, 64
// usage, 70 board directory error.
int RunFetchCommand(const std::vector<std::string> &args);

// The fetch command on the command line; its arguments go to *args.
void AddFetchCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args);

}  // namespace bootsim
