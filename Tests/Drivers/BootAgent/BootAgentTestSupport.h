// Loading BootAgent on a test board.
#pragma once

#include "Board/Board.h"
#include "Core/RunControl.h"

#include "BootAgent.h"

namespace simtest {

// Runs BootAgent's image entry on the board, as the firmware core does at
// load: every load starts from a fresh instance and the shipped startup
// configuration. Returns its status.
EFI_STATUS LoadBootAgent(sim::Board &board, EFI_HANDLE *imageHandle = nullptr);

// Locates UET as the boot manager does; nullptr when not installed.
UET_PROTOCOL *LocateUet(sim::Board &board);

}  // namespace simtest
