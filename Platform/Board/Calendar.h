// The board's calendar: times as seconds since 1970-01-01 00:00 and their
// date and time of day, computed in 64 bits (a 32-bit host's time_t ends in
// 2038; the board's clock goes to 2099).
#pragma once

#include <cstdint>

namespace sim {

struct CivilTime {
  unsigned year, month, day, hour, minute, second, hundredths;
  unsigned dayOfWeek;  // 1 Monday .. 7 Sunday
};

CivilTime CivilTimeOf(uint64_t nsSince1970);

// Seconds since 1970 of a date (year 1970 and later) and time of day; the
// fields are taken as given (31 April is 1 May).
uint64_t SecondsOfCivil(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                        unsigned second);

}  // namespace sim
