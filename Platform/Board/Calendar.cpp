/*
 * Converts between nanoseconds since 1970 and civil dates using plain day arithmetic over 400-year
 * eras of 146097 days, without time_t. Both directions count the year from March, so for valid
 * dates CivilTimeOf undoes SecondsOfCivil.
 */
#include "Board/Calendar.h"

namespace sim {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000u;
constexpr uint64_t kSecondsPerDay = 86400u;
// Days from 0000-03-01 to 1970-01-01 in the proleptic calendar.
constexpr uint64_t kDaysTo1970 = 719468;

}  // namespace

// The year is counted from March, so that February comes last.
CivilTime CivilTimeOf(uint64_t nsSince1970) {
  uint64_t seconds = nsSince1970 / kNsPerSecond;
  uint64_t days = seconds / kSecondsPerDay;
  uint64_t inDay = seconds % kSecondsPerDay;
  CivilTime t{};
  // The part below one second is kept only as hundredths, in 10 ms units.
  t.hundredths = unsigned(nsSince1970 % kNsPerSecond / 10000000u);
  t.hour = unsigned(inDay / 3600);
  t.minute = unsigned(inDay / 60 % 60);
  t.second = unsigned(inDay % 60);
  // For day 0, (0 + 3) % 7 + 1 gives 4, which is Thursday when Monday is 1.
  t.dayOfWeek = unsigned((days + 3) % 7) + 1;  // 1970-01-01 was a Thursday
  uint64_t z = days + kDaysTo1970;
  uint64_t era = z / 146097;
  uint64_t dayOfEra = z - era * 146097;
  uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Worked through for 1970-01-01: z = 719468, era = 4, dayOfEra = 135080, yearOfEra = 369 and
  // dayOfYear = 306. That gives monthFromMarch 10, day 1, month 1 and year 369 + 1600 + 1 = 1970.
  uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  t.day = unsigned(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  t.month = unsigned(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  t.year = unsigned(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
  return t;
}

uint64_t SecondsOfCivil(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                        unsigned second) {
  // January and February belong to the March-based year that began in the previous calendar year.
  uint64_t y = month <= 2 ? year - 1 : year;
  uint64_t era = y / 400;
  uint64_t yearOfEra = y - era * 400;
  uint64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  uint64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  uint64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  uint64_t days = era * 146097 + dayOfEra - kDaysTo1970;
  return days * kSecondsPerDay + hour * 3600u + minute * 60u + second;
}

}  // namespace sim
