// The simulation's watchdog: a run that would hold the board past its time
// limit ends as halted ("time-limit").
#pragma once

#include <cstdint>

#include "Board/Board.h"

namespace bootsim {

// Ends the run from inside once the board clock passes limitNs.
void SetRunTimeLimit(sim::Board &board, uint64_t limitNs);

}  // namespace bootsim
