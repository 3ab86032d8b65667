// bootsim mount DIR MOUNTPOINT [--device D]: a device of a powered-on
// board served to this host as a file system through FUSE, in the
// foreground, until it is unmounted or bootsim gets a signal; then the
// card is stopped cleanly, so the next boot sees everything written.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

struct MountRequest {
  std::string directory;
  std::string mountPoint;
  std::string device = "cfcard:";
};

// Adds mount; a parse fills *request.
void AddMountCommand(tools::ToolCommandLine *commandLine, MountRequest *request);

int RunMountCommand(const MountRequest &request);

}  // namespace bootsim
