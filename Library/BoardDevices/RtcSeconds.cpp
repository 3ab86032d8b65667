#include <Library/BoardDevicesLib.h>

#include <Library/DebugLib.h>

#include "RtcClock.h"

#define RTC_EPOCH_YEAR 1970
#define RTC_CENTURY 2000
// With day 1 of the month and no leap days, 2000-01-01 is day 10957 since
// 1970-01-01: 10949 + 1 + the 7 leap days of 1972..1996.
#define RTC_DAYS_BEFORE_2000 10949
// Two-digit years below this (taken as signed bytes) fall before 1970.
#define RTC_FIRST_YEAR (-29)

static BOOLEAN IsLeapYear(INT32 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

// Days of the months before Month (1-12) in Year.
static INT32 DaysBeforeMonth(UINT32 Month, INT32 Year) {
  static CONST UINT8 DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  INT32 Days = 0;
  for (UINT32 Index = 0; Index + 1 < Month && Index < 12; Index++) {
    Days += DaysInMonth[Index] + (Index == 1 && IsLeapYear(Year) ? 1 : 0);
  }
  return Days;
}

INT32 RtcGetSeconds(UINT32 *Seconds) {
  RTC_DATE_TIME Clock;
  if (Seconds == NULL || RtcReadDateTime(&Clock) != 0) return -1;
  INT32 TwoDigitYear = (INT8)Clock.ucYear;
  INT32 Year = RTC_CENTURY + TwoDigitYear;
  INT32 LeapYears = 0;
  if (TwoDigitYear < RTC_FIRST_YEAR) {
    DebugPrint(DEBUG_ERROR, "Invalid year.\n");
  } else {
    for (INT32 Earlier = RTC_EPOCH_YEAR; Earlier < Year; Earlier++) LeapYears += IsLeapYear(Earlier) ? 1 : 0;
  }
  INT32 Days = Clock.ucDay + 365 * TwoDigitYear + LeapYears + DaysBeforeMonth(Clock.ucMonth, Year) +
               RTC_DAYS_BEFORE_2000;
  *Seconds = (UINT32)Clock.ucSecond + 60u * ((UINT32)Clock.ucMinute + 60u * (UINT32)Clock.ucHour + 1440u * (UINT32)Days);
  return 0;
}
