// The board devices library: the real-time clock (date and time as the
// clock chip keeps them: a two-digit year and the other fields as read) and
// the free-running counter that every microsecond wait and elapsed-time
// reading of the firmware uses.
#ifndef BOARD_DEVICES_LIB_H_
#define BOARD_DEVICES_LIB_H_

#include <Uefi/UefiBaseType.h>

typedef struct {
  UINT8 ucYear;  // two digits: the year is 2000 + ucYear
  UINT8 ucMonth;
  UINT8 ucDay;
  UINT8 ucHour;
  UINT8 ucMinute;
  UINT8 ucSecond;
} BOARD_RTC_TIME;

// Fills Time from the clock. When the clock cannot be read every field is
// 0 and an error status is returned.
EFI_STATUS RtcReadTime(BOARD_RTC_TIME *Time);

// --- Free-running counter ---
//
// A 64-bit counter (low word 0x1A000200, high word 0x1A000204) clocked at
// 25 MHz / R x F / 4, R and F being bits 0-5 and 6-17 of the clock register
// 0x20000018. All arithmetic is 64-bit.

// The rate the counter runs at after a reset of the clock register.
#define BOARD_COUNTER_DEFAULT_HZ 100000000u

// The counter's rate in Hz from the clock register; BOARD_COUNTER_DEFAULT_HZ
// when a field of the formula is zero (it would divide by zero or mean no
// clock at all).
UINT64 BoardCounterHz(VOID);

// The whole 64-bit count (the high word read again when the low word
// turned over between the reads).
UINT64 BoardCounterRead(VOID);

// Busy-waits on the counter for at least Microseconds. A counter that does
// not move at all ends the wait after a bounded number of reads instead of
// holding the board forever.
VOID BoardMicroDelay(UINT32 Microseconds);

// Microseconds between two BoardCounterRead values (End taken after Start).
UINT64 BoardElapsedMicroseconds(UINT64 StartTicks, UINT64 EndTicks);

#endif  // BOARD_DEVICES_LIB_H_
