/*
 * Parses pinned clock times and keeps the board's time of day as a start offset plus the virtual
 * clock's reading. The constructor chooses the start in one of three ways. A pinned setting uses
 * its own second. An unparsable setting, or a running board with no file, uses the fixed start. A
 * running board with a clock file uses the stored board time moved on by the host time that has
 * passed since the file was written, or the host time itself when the file is missing or
 * incomplete. Only a running board with a file keeps its time. The constructor saves once, and
 * Save must be called again to record later time.
 */
#include "Board/BoardTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000u;

// The clock file: the board's time and the host's when it was written.
bool ReadClockFile(const std::string &file, uint64_t *boardNs, uint64_t *hostNs) {
  std::ifstream in(file);
  if (!in) return false;
  bool haveBoard = false, haveHost = false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, eq;
    unsigned long long value = 0;
    // Lines that are not "key = number" are skipped, which also skips the comment line. When a key
    // repeats, its last value wins.
    if (!(fields >> key >> eq >> value) || eq != "=") continue;
    if (key == "board_ns") haveBoard = (*boardNs = value, true);
    if (key == "host_ns") haveHost = (*hostNs = value, true);
  }
  return haveBoard && haveHost;
}

}  // namespace

bool ParseBoardClock(const std::string &text, uint64_t *seconds) {
  int year, month, day, hour, minute, second;
  char tail = 0;
  // The trailing %c catches extra characters: with text such as "2026-01-01 00:00:00x", sscanf
  // makes 7 conversions and the time is rejected.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
      6) {
    return false;
  }
  if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // timegm normalises the fields as UTC. For example, 2026-04-31 becomes 1 May, so tm_mday no
  // longer matches day and the time is rejected.
  time_t value = timegm(&time);
  if (value < 0 || time.tm_mday != day) return false;  // 31 April and the like roll over
  *seconds = uint64_t(value);
  return true;
}

bool IsBoardClockSetting(const std::string &text) {
  uint64_t seconds = 0;
  return text == kBoardClockRunning || ParseBoardClock(text, &seconds);
}

uint64_t BoardTime::SystemHostNs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

BoardTime::BoardTime(const VirtualClock &clock, const std::string &setting, const std::string &file, HostClock host)
    : clock_(clock), file_(file), host_(std::move(host)) {
  uint64_t seconds = 0;
  if (setting != kBoardClockRunning) {
    // A pinned setting that does not parse falls back to the fixed start.
    if (!ParseBoardClock(setting, &seconds)) ParseBoardClock(kBoardClockFixedStart, &seconds);
    startNs_ = seconds * kNsPerSecond;
    return;
  }
  if (file_.empty()) {
    ParseBoardClock(kBoardClockFixedStart, &seconds);
    startNs_ = seconds * kNsPerSecond;
    return;
  }
  keeps_ = true;
  uint64_t hostNow = host_();
  uint64_t boardNs = 0, hostNs = 0;
  if (ReadClockFile(file_, &boardNs, &hostNs)) {
    // A host clock that went back adds nothing: the board's time never does.
    startNs_ = boardNs + (hostNow > hostNs ? hostNow - hostNs : 0);
  } else {
    startNs_ = hostNow;
  }
  Save();
}

// NowNs includes the virtual clock's elapsed time, so a save at power-off records where the board
// stopped.
bool BoardTime::Save() const {
  if (!keeps_) return true;
  // Written beside and renamed over the old file, so a run cut short never
  // leaves half a file.
  std::string temporary = file_ + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "# The board's clock while it is off (bootsim writes this at power-on and power-off)\n"
        << "board_ns = " << NowNs() << "\n"
        << "host_ns = " << host_() << "\n";
    // If writing fails, the temporary file stays and the old clock file is left unchanged.
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), file_.c_str()) == 0;
}

}  // namespace sim
