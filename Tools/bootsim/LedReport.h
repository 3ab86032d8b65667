// The status LEDs over a run, for bootsim's board report.
#pragma once

#include <cstdio>

#include "Devices/StatusLeds.h"

namespace bootsim {

// One line per LED: its states with the board time they began, a run of
// toggles between two states shown as one blink.
void PrintLedReport(std::FILE *out, const sim::StatusLeds &leds);

}  // namespace bootsim
