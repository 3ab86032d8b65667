// A warm restart of a board that lives in a board directory: the firmware
// core and every driver start afresh (a new Board on the same directory),
// while the RAM the firmware shares across a reset is carried over: the
// result words with the memory console log, and the shared area. The boot
// flash and the card keep what was written, as files of the directory. The
// image areas are not carried (a boot fills them again), and the FPGA
// starts unconfigured: its logic is loaded again from the package.
#pragma once

#include <memory>

#include "Board/Board.h"

namespace sim {

// Destroys board and returns the restarted one, with its virtual clock
// going on from where the old board stopped.
std::unique_ptr<Board> WarmRestart(std::unique_ptr<Board> board);

}  // namespace sim
