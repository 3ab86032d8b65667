// The board's clock, whichever chip the board carries.
#ifndef BOARD_DEVICES_RTC_CLOCK_H_
#define BOARD_DEVICES_RTC_CLOCK_H_

#include <Uefi/UefiBaseType.h>

// Boards of a hardware version above this carry the RTC chip.
#define RTC_CHIP_LAST_ALT_VERSION 8u

typedef struct {
  UINT8 ucDayOfWeek;
  UINT8 ucDay;
  UINT8 ucMonth;  // 1-12
  UINT8 ucYear;   // two digits
  UINT8 ucSecond;
  UINT8 ucMinute;
  UINT8 ucHour;
} RTC_DATE_TIME;

// Date and time from the RTC chip or the register-mapped clock, as the
// hardware version says: 0, or -1 when either read fails (a bad field
// included).
INT32 RtcReadDateTime(RTC_DATE_TIME *Time);

#endif  // BOARD_DEVICES_RTC_CLOCK_H_
