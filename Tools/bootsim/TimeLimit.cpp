/*
 * Arms the board clock with a callback that ends the current run as halted, with reason
 * time-limit, stamped with the clock time it fired at.
 */
#include "TimeLimit.h"

#include "Core/RunControl.h"

namespace bootsim {
namespace {

void HaltAtTimeLimit(void *, uint64_t nowNs) {
  sim::RunEnd end;
  end.outcome = sim::RunOutcome::Halted;
  end.reason = "time-limit";
  end.timeNs = nowNs;
  sim::EndRun(end);
}

}  // namespace

void SetRunTimeLimit(sim::Board &board, uint64_t limitNs) { board.clock.SetTimeLimit(limitNs, HaltAtTimeLimit, nullptr); }

}  // namespace bootsim
