// bootsim bcf: the bcf.txt the firmware's FlashRecToBcf makes from the
// board's boot record.
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

// Prints the file's text (the NUL padding to 5120 bytes left out). Exit
// status 0 done, 1 the record could not be read, 70 board directory error.
int RunBcfCommand(const std::string &directory);

void AddBcfCommand(tools::ToolCommandLine *commandLine, std::string *directory);

}  // namespace bootsim
