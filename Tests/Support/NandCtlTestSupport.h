// Loading NandCtl on a test board, and fitting the board with other chips.
#pragma once

#include <memory>

#include "Board/Board.h"
#include "Devices/Nand/NandChip.h"
#include "Devices/Nand/NandController.h"

#include "NandCtl.h"

namespace simtest {

// Runs NandCtl's image entry on the board, as the firmware core does at
// load: every load starts from a fresh instance. Returns its status.
EFI_STATUS LoadNandCtl(sim::Board &board);

// The protocols as another driver finds them; nullptr when not installed.
NAND_FLASH_PROTOCOL *LocateNandFlash(sim::Board &board);
NAND_PAGE_DEVICE_PROTOCOL *LocateNandPageDevice(sim::Board &board);

// Fits the board with another chip (for geometries no board setting
// offers): a new chip and controller in place of the board's.
void ReplaceNandChip(sim::Board &board, const sim::NandGeometry &geometry);

}  // namespace simtest
