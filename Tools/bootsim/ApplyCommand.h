// bootsim apply DIR PACKAGE: what a boot does with a package once it is in
// memory, on its own. The board is powered on with the boot's drivers
// loaded, the package file is placed at 0x92000000 and the firmware's
// ApplyPackage runs on it: FPGA logic, extended and base BIOS, then the
// operating-system image expanded to 0x80900000.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

struct ApplyRequest {
  std::string directory;  // the board, created when missing (as boot does)
  std::string package;    // the local .cc file
};

// Adds apply; a parse fills *request.
void AddApplyCommand(tools::ToolCommandLine *commandLine, ApplyRequest *request);

// Exit status: 0 for apply=0, 1 for the other results, 2 for a reset,
// 3 halted, 70 board directory error, 74 package not readable or too large.
int RunApplyCommand(const ApplyRequest &request);

}  // namespace bootsim
