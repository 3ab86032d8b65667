/*
 * Fills the board time record from RtcReadDateTime, zeroing it first so that a failed read leaves
 * zeros; the day of week is not copied.
 */
#include <Library/BoardDevicesLib.h>

#include <Library/BaseLib.h>

#include "RtcClock.h"

EFI_STATUS RtcReadTime(BOARD_RTC_TIME *Time) {
  if (Time == NULL) return EFI_INVALID_PARAMETER;
  InternalSetMem(Time, sizeof(*Time), 0);
  RTC_DATE_TIME Clock;
  if (RtcReadDateTime(&Clock) != 0) return EFI_DEVICE_ERROR;
  Time->ucYear = Clock.ucYear;
  Time->ucMonth = Clock.ucMonth;
  Time->ucDay = Clock.ucDay;
  Time->ucHour = Clock.ucHour;
  Time->ucMinute = Clock.ucMinute;
  Time->ucSecond = Clock.ucSecond;
  return EFI_SUCCESS;
}
