/*
 * Splits the settled LED changes by LED and writes one line for each LED, numbered from 1 to
 * sim::kStatusLedCount, followed by its current state. Within a line, a stretch where the state
 * keeps alternating between two values is folded into a single "blinking" entry with its average
 * period. Every other change is listed with its start time in seconds. A last line is written when
 * more changes happened than were kept.
 */
#include "LedReport.h"

#include <string>
#include <vector>

#include <fmt/format.h>

namespace bootsim {
namespace {

// Toggles between two states that make a blink rather than single steps.
constexpr size_t kMinBlinkChanges = 4;

// State 3 is labelled dark; every other state prints as a bare number.
std::string StateName(unsigned state) { return state == 3 ? "3 (dark)" : std::to_string(state); }

std::string Describe(const std::vector<sim::StatusLeds::Change> &changes) {
  std::string text;
  size_t i = 0;
  while (i < changes.size()) {
    // The longest run from i in which every state repeats the one two before.
    size_t end = i + 2;
    while (end < changes.size() && changes[end].state == changes[end - 2].state) ++end;
    // With one change left, i + 2 is past the end. Example: size 5 and i = 4 give end = 6, which
    // is clamped to 5, so end - i = 1 and the change is printed singly.
    if (end > changes.size()) end = changes.size();
    if (!text.empty()) text += ", ";
    double start = double(changes[i].timeNs) / 1e9;
    // Example: states 1,0,1,0,1 at 0, 0.5, 1, 1.5 and 2 s give end = 5, which is 5 changes, so
    // they print as one blink.
    if (end - i >= kMinBlinkChanges) {
      // The average gap is the run's span divided by its number of gaps. In the example above that
      // is 2 s / 4 = 0.500 s.
      double every = double(changes[end - 1].timeNs - changes[i].timeNs) / 1e9 / double(end - i - 1);
      text += fmt::format("blinking {}/{} every {:.3f}s from {:.6f}s ({} changes)", changes[i].state,
                          changes[i + 1].state, every, start, end - i);
      i = end;
    } else {
      text += fmt::format("{} at {:.6f}s", StateName(changes[i].state), start);
      ++i;
    }
  }
  return text;
}

}  // namespace

void PrintLedReport(std::FILE *out, const sim::StatusLeds &leds) {
  // Every LED's changes come in one list, so each LED's changes are filtered out of it in turn.
  std::vector<sim::StatusLeds::Change> all = leds.SettledChanges();
  for (unsigned led = 1; led <= sim::kStatusLedCount; ++led) {
    std::vector<sim::StatusLeds::Change> mine;
    for (const auto &change : all) {
      if (change.led == led) mine.push_back(change);
    }
    fmt::print(out, "bootsim: led{}: {}; now {}\n", led, mine.empty() ? "no change" : Describe(mine),
               StateName(leds.State(led)));
  }
  // ChangeCount counts every change, while Changes() holds only those that were kept, so a larger
  // count means the list was cut short.
  if (leds.ChangeCount() > leds.Changes().size()) {
    fmt::print(out, "bootsim: leds: only the first {} of {} changes were recorded\n", leds.Changes().size(),
               leds.ChangeCount());
  }
}

}  // namespace bootsim
