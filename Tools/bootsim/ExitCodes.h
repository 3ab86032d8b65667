// bootsim's exit statuses. A boot ends with the status of its outcome, an
// apply with its result (a reset or halt as for a boot); the other commands
// with done, refused (health: not healthy) or an error.
#pragma once

namespace bootsim {

enum ExitCode {
  kExitOsStarted = 0,
  kExitReturned = 1,
  kExitReset = 2,
  kExitHalted = 3,

  kExitApplied = 0,      // apply: the image is expanded
  kExitApplyFailed = 1,  // apply: ApplyPackage returned 1, 2 or -1

  kExitDone = 0,
  kExitBoardRefused = 1,  // the path is missing, or the firmware reported a failure
  kExitUnhealthy = 1,     // health: a file did not read back, or the card is unavailable

  kExitUsage = 64,
  kExitBoardError = 70,      // no board in the directory, or its settings cannot be read
  kExitLocalFileError = 74,  // a local file cannot be read or written
  kExitInterrupted = 130,    // Ctrl-C or SIGTERM: stopped cleanly at a safe point
};

}  // namespace bootsim
