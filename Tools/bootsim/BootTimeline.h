// Where a boot's virtual time goes: the phases of the boot flow, told apart
// by the firmware's own console lines (which are fixed texts) and stamped
// with the board's clock, and the fixed waits (busy loops and Stall of a
// millisecond or more) the board's clock reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Board/Board.h"

namespace bootsim {

struct TimelineBar {
  std::string name;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
  bool failed = false;  // a source or package attempt that did not start the OS
  bool wait = false;    // a fixed wait rather than a phase
};

class BootTimeline {
 public:
  // Stamps from board's clock from now on (each power-on and warm restart).
  void Follow(sim::Board &board);
  // One character the firmware printed on the console.
  void OnConsole(char c);
  // The phases (in order, each ending where the next begins) and the waits,
  // with the last phase ending at endNs.
  std::vector<TimelineBar> Bars(uint64_t endNs) const;

 private:
  static void OnWait(void *context, uint64_t startNs, uint64_t ns);
  void OnLine(const std::string &line);
  void Begin(const std::string &name);

  sim::Board *board_ = nullptr;
  std::string line_;
  std::vector<TimelineBar> phases_;
  std::vector<TimelineBar> waits_;
};

}  // namespace bootsim
