/*
 * Records SIGINT or SIGTERM in a flag that long loops poll through Interrupted.
 */
#include "Interruption.h"

#include <csignal>

namespace bootsim {
namespace {

volatile std::sig_atomic_t mInterrupted = 0;

// The handler only stores to a volatile sig_atomic_t, which is async-signal-safe.
void NoteInterruption(int) { mInterrupted = 1; }

}  // namespace

void CatchInterruptions() {
  struct sigaction action = {};
  action.sa_handler = NoteInterruption;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return mInterrupted != 0; }

}  // namespace bootsim
