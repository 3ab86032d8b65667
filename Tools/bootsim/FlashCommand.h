// bootsim flash DIR: the boot flash map with what each area holds, the one
// view to look at before and after a boot.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// Adds flash; a parse fills *directory.
void AddFlashCommand(tools::ToolCommandLine *commandLine, std::string *directory);

int RunFlashCommand(const std::string &directory);

}  // namespace bootsim
