// A boot timeline drawn: one bar per phase over the board's virtual time
// with its duration written on it, failed attempts marked, the fixed
// waits in a row of their own (a plain SVG written by hand); or the same
// figures as a plain table.
#pragma once

#include <string>
#include <vector>

#include "BootTimeline.h"

namespace bootsim {

std::string TimelineTable(const std::vector<TimelineBar> &bars);

std::string TimelineSvg(const std::vector<TimelineBar> &bars, const std::string &title);

// The SVG into destination, or the table on stdout for "-"; false with a
// message when the file cannot be written.
bool WriteTimeline(const std::string &destination, const std::vector<TimelineBar> &bars, const std::string &title);

}  // namespace bootsim
