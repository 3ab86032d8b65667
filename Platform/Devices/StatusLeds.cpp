/*
 * Tracks the status LEDs, each driven by a pair of GPIO lines. The constructor reads the current
 * levels and registers a level-change callback on both lines, and Update turns the levels into a
 * state number and timestamps each real change with the virtual clock. SettledChanges filters that
 * record down to the states that lasted.
 */
#include "Devices/StatusLeds.h"

namespace sim {

StatusLeds::StatusLeds(GpioBank &bank, VirtualClock &clock) : bank_(bank), clock_(clock) {
  for (unsigned led = 1; led <= kStatusLedCount; ++led) {
    // LED n uses lines first + 2(n - 1) and the one after, e.g. LED 2 uses first + 2 and first +
    // 3.
    unsigned lineA = kStatusLedFirstLine + 2 * (led - 1);
    state_[led - 1] = StateOf(bank_.Level(lineA), bank_.Level(lineA + 1));
    bank_.OnLevelChange(lineA, [this, led](bool) { Update(led); });
    bank_.OnLevelChange(lineA + 1, [this, led](bool) { Update(led); });
  }
}

unsigned StatusLeds::StateOf(bool levelA, bool levelB) {
  // A high and B low gives 0, A low and B high gives 1, both high 2, both low 3.
  if (levelA && !levelB) return 0;
  if (!levelA && levelB) return 1;
  return levelA ? 2 : 3;
}

unsigned StatusLeds::State(unsigned led) const { return state_[(led - 1) % kStatusLedCount]; }

void StatusLeds::Update(unsigned led) {
  unsigned lineA = kStatusLedFirstLine + 2 * (led - 1);
  unsigned state = StateOf(bank_.Level(lineA), bank_.Level(lineA + 1));
  // A line change that leaves the pair's state the same records nothing; changeCount_ keeps
  // counting after the record reaches kMaxRecorded.
  if (state == state_[led - 1]) return;
  state_[led - 1] = state;
  ++changeCount_;
  if (changes_.size() < kMaxRecorded) changes_.push_back(Change{clock_.NowNs(), led, state});
}

std::vector<StatusLeds::Change> StatusLeds::SettledChanges(uint64_t minNs) const {
  std::vector<Change> settled;
  for (size_t i = 0; i < changes_.size(); ++i) {
    const Change &change = changes_[i];
    bool replacedSoon = false;
    // Drops a change when the same LED changes again within minNs, e.g. minNs 200 and LED 1
    // changing at 0, 100 and 150 ns keeps only the change at 150.
    for (size_t j = i + 1; j < changes_.size() && changes_[j].timeNs - change.timeNs < minNs; ++j) {
      if (changes_[j].led == change.led) {
        replacedSoon = true;
        break;
      }
    }
    if (replacedSoon) continue;
    // A setting that only passed through and came back is no change.
    const Change *last = nullptr;
    for (auto it = settled.rbegin(); it != settled.rend(); ++it) {
      if (it->led == change.led) {
        last = &*it;
        break;
      }
    }
    if (last != nullptr && last->state == change.state) continue;
    settled.push_back(change);
  }
  return settled;
}

}  // namespace sim
