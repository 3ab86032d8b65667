// bootsim upgrade: the boot manager's software list request
// (UetDownloadSoftwareList) on a powered-on board, the result decoded, and
// the reset the firmware arms afterwards, optionally followed into a boot.
#pragma once

#include <cstdint>
#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

struct UpgradeRequest {
  std::string directory;
  uint32_t followResets = 0;
};

void AddUpgradeCommand(tools::ToolCommandLine *commandLine, UpgradeRequest *request);
int RunUpgradeCommand(const UpgradeRequest &request);

// The upgrade's result word in words: stage, entry and status.
std::string DescribeUpgradeResult(uint32_t result);

}  // namespace bootsim
