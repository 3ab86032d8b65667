// The status LEDs over a run, for bootsim's board report.
#pragma once

#include "Devices/StatusLeds.h"

namespace bootsim {

// One line per LED on stderr: its states with the board time they began,
// a run of toggles between two states shown as one blink.
void PrintLedReport(const sim::StatusLeds &leds);

}  // namespace bootsim
