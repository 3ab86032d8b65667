// Loading FpgaLoad on a test board and finding its loader protocol.
#pragma once

#include "Board/Board.h"

#include <Protocol/FpgaLoader.h>

namespace simtest {

// Runs FpgaLoad's image entry on the board, as the firmware core does at
// load. Returns its status.
EFI_STATUS LoadFpgaLoad(sim::Board &board);

// The loader protocol as BootAgent finds it; nullptr when not installed.
FPGA_LOADER_PROTOCOL *LocateFpgaLoader(sim::Board &board);

}  // namespace simtest
