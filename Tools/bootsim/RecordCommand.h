// bootsim record: the board's boot record, both flash copies, as the
// firmware reads them; and changes to it stored through the firmware's own
// FlashRecPut, so a scenario can be staged without a hex editor.
#pragma once

#include <string>
#include <vector>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// args: DIR, optionally "set" and KEY=VALUE changes. Exit status 0 done,
// 1 the record could not be read or stored, 64 usage, 70 board directory
// error.
int RunRecordCommand(const std::vector<std::string> &args);

void AddRecordCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args);

}  // namespace bootsim
