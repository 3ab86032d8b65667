/*
 * Reports a long operation's progress on stderr, only when the total is at least 4 MiB. Update
 * takes the bytes done so far. On a terminal it redraws one line in place; into a log it prints
 * separate lines. The destructor ends a terminal line once something was printed.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

namespace ccpack {

namespace {
const uint64_t kShowFrom = 4u << 20;  // members from 4 MiB on
}

Progress::Progress(const std::string &what, uint64_t total)
    : what_(what), total_(total), shown_(total >= kShowFrom), terminal_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  if (shown_ && lastPercent_ >= 0 && terminal_) std::fputc('\n', stderr);
}

void Progress::Update(uint64_t done) {
  if (!shown_ || total_ == 0) return;
  int percent = int(done * 100 / total_);
  // Every percent on a terminal, every 25 % into a log.
  int step = terminal_ ? 1 : 25;
  // Prints only when the percent enters a new step, and always when lastPercent_ is negative
  // (nothing printed yet). Example on a log: 30 % and 49 % share step 1, 50 % prints.
  if (percent / step == lastPercent_ / step && lastPercent_ >= 0) return;
  lastPercent_ = percent;
  if (terminal_) {
    fmt::print(stderr, "\rccpack: {} {:3}%", what_, percent);
  } else {
    fmt::print(stderr, "ccpack: {} {}%\n", what_, percent);
  }
  std::fflush(stderr);
}

}  // namespace ccpack
