/*
 * Reads the date and then the time, from the RTC chip when the hardware version is above
 * RTC_CHIP_LAST_ALT_VERSION and otherwise from the register-mapped clock, stopping at the first
 * failed read.
 */
#include "RtcClock.h"

#include <Library/BoardDevicesLib.h>

INT32 RtcReadDateTime(RTC_DATE_TIME *Time) {
  if (ReadHardwareVersion() > RTC_CHIP_LAST_ALT_VERSION) {
    if (RTC_GetDate(&Time->ucDayOfWeek, &Time->ucDay, &Time->ucMonth, &Time->ucYear) != 0) return -1;
    if (RTC_GetTime(&Time->ucSecond, &Time->ucMinute, &Time->ucHour) != 0) return -1;
    return 0;
  }
  if (RtcAltGetDate(&Time->ucDayOfWeek, &Time->ucDay, &Time->ucMonth, &Time->ucYear) != 0) return -1;
  if (RtcAltGetTime(&Time->ucSecond, &Time->ucMinute, &Time->ucHour) != 0) return -1;
  return 0;
}
