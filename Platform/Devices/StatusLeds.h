// The board's two status LEDs, each lit through a pair of GPIO lines of
// bank A: LED 1 on lines 25 and 26, LED 2 on lines 27 and 28. An LED's
// state follows its pair's levels as the firmware's table has them:
// (1,0) state 0, (0,1) state 1, (1,1) state 2, (0,0) state 3 (dark, as at
// power-on when the lines are inputs). Every change is recorded with the
// board time it happened at.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VirtualClock.h"
#include "Devices/GpioBank.h"

namespace sim {

constexpr unsigned kStatusLedCount = 2;
constexpr unsigned kStatusLedFirstLine = 25;

class StatusLeds {
 public:
  struct Change {
    uint64_t timeNs;
    unsigned led;    // 1 or 2
    unsigned state;  // 0 to 3
  };
  // Changes kept; later ones are only counted.
  static constexpr size_t kMaxRecorded = 100000;

  StatusLeds(GpioBank &bank, VirtualClock &clock);

  // The state LED (1 or 2) shows now.
  unsigned State(unsigned led) const;
  const std::vector<Change> &Changes() const { return changes_; }
  // Changes that lasted at least minNs: without the passing state between
  // the two line writes that set one LED state.
  std::vector<Change> SettledChanges(uint64_t minNs = 1000) const;
  uint64_t ChangeCount() const { return changeCount_; }

 private:
  void Update(unsigned led);
  static unsigned StateOf(bool levelA, bool levelB);

  GpioBank &bank_;
  VirtualClock &clock_;
  unsigned state_[kStatusLedCount];
  std::vector<Change> changes_;
  uint64_t changeCount_ = 0;
};

}  // namespace sim
