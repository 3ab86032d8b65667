// The board's time of day, which its clock chip reports: seconds since
// 1970-01-01 00:00 in the clock's own zone, with nanoseconds.
//
// The board.txt setting "clock" says where it starts at power-on:
//   running               the time the board kept: while the board is off
//                         it goes on with the host's time, while it runs
//                         with the virtual clock. It is kept in the board
//                         directory (clock.txt, written at power-on and
//                         power-off); a board that has never run starts at
//                         the host's time, and a board without a directory
//                         at 2026-01-01 00:00:00.
//   YYYY-MM-DD HH:MM:SS   pinned: every power-on starts at this second.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Core/VirtualClock.h"

namespace sim {

constexpr const char *kBoardClockRunning = "running";
// Start of a board that keeps no time between power-ons.
constexpr const char *kBoardClockFixedStart = "2026-01-01 00:00:00";

// Seconds since 1970 of "YYYY-MM-DD HH:MM:SS"; false when the text is not
// such a time (or lies before 1970 or after 2099, which the clock's
// two-digit year cannot show).
bool ParseBoardClock(const std::string &text, uint64_t *seconds);

// A board.txt clock value: "running" or a time ParseBoardClock takes.
bool IsBoardClockSetting(const std::string &text);

class BoardTime {
 public:
  // Host time in nanoseconds since 1970 (the system clock; tests pass
  // their own).
  using HostClock = std::function<uint64_t()>;
  static uint64_t SystemHostNs();

  // file: the clock file in the board directory, "" for a board without
  // one.
  BoardTime(const VirtualClock &clock, const std::string &setting, const std::string &file,
            HostClock host = SystemHostNs);

  uint64_t NowNs() const { return startNs_ + clock_.NowNs(); }
  uint32_t NowSeconds() const { return uint32_t(NowNs() / 1000000000u); }
  uint64_t StartNs() const { return startNs_; }

  // Keeps the time in the clock file (a running board with a directory);
  // false when the file cannot be written.
  bool Save() const;

 private:
  const VirtualClock &clock_;
  std::string file_;
  HostClock host_;
  bool keeps_ = false;  // running, with a clock file
  uint64_t startNs_ = 0;
};

}  // namespace sim
