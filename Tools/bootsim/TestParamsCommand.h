// bootsim test-params: the boot manager's test parameter request
// (UetSetTestParameters) with the test host, directory and file name.
#pragma once

#include <string>
#include <vector>

#include "Common/ToolCommandLine.h"

namespace bootsim {

void AddTestParamsCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args);
int RunTestParamsCommand(const std::vector<std::string> &args);

}  // namespace bootsim
