// The board devices library: the board ID and hardware version, the I2C
// controllers and the real-time clock on them (date and time as the clock
// chip keeps them: a two-digit year and the other fields as read), and the
// free-running counter that every microsecond wait and elapsed-time reading
// of the firmware uses.
#ifndef BOARD_DEVICES_LIB_H_
#define BOARD_DEVICES_LIB_H_

#include <Uefi/UefiBaseType.h>

// --- Board ID and hardware version ---

// The board ID: a 16-bit read-only register.
#define BOARD_ID_REGISTER 0x74000000u

#define BOARD_ID_1452 1452u
#define BOARD_ID_1460 1460u
#define BOARD_ID_1466 1466u

// The board ID; boards 1460 and 1466 are variants of 1452 and read as 1452.
UINT16 ReadBoardId(VOID);

// The strap lines of GPIO bank B, as its input register shows them.
#define HARDWARE_VERSION_REGISTER 0x2000B050u

// The 5-bit hardware version from the straps: on board 1452 lines 11..7
// give bits 0..4, on the other boards lines 10..6.
UINT32 ReadHardwareVersion(VOID);

// --- I2C ---

// Controllers: bus 0 and bus 1.
#define I2C_BUS0_BASE 0x20004000u
#define I2C_BUS1_BASE 0x20005000u

// A request: which device on which bus.
typedef struct {
  UINT32 ulReserved;   // 0
  UINT32 ulBusNum;     // 0 or 1
  UINT32 ulReg16Bit;   // registers are numbered in 16 bits (callers set it off bus 0)
  UINT32 ulDevAddr;    // 7-bit device address
} I2CDevice;

// Sends Count bytes to the device. EFI_TIMEOUT when the transmit FIFO does
// not empty; EFI_INVALID_PARAMETER for a bad request.
EFI_STATUS I2CWriteBytes(I2CDevice *Device, UINT32 Count, CONST UINT8 *Bytes);

// Reads Count bytes from register Register on. Accepts only the devices
// 0x48, 0x49, 0x4B, 0x68 and 0x6F (EFI_INVALID_PARAMETER); EFI_ABORTED when
// the register number could not be sent, EFI_TIMEOUT when the bus stalls.
EFI_STATUS I2CRead(I2CDevice *Device, UINT32 Register, UINT32 Count, UINT8 *Buffer);

// --- Real-time clock ---

// Every reader checks each BCD field it decodes (digits 0-9, and the
// field's range: seconds and minutes 0-59, hours 0-23, day 1-31, month
// 1-12, year 0-99) and fails without storing anything when one is out.

// The RTC chip (bus 0, 0x68), on boards of hardware version 9 and above.
// 0, -1 for a missing output or a bad field, or the I2C status.
INT32 RTC_GetDate(UINT8 *DayOfWeek, UINT8 *Day, UINT8 *Month, UINT8 *Year);
INT32 RTC_GetTime(UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours);

// One register of the register-mapped clock (bus 0, 0x48): 0, -1 for a
// missing output, or the I2C status.
INT32 dwI2CReadReg(UINT8 *Data, UINT32 Register);

// The register-mapped clock, on boards of hardware version 8 and below.
// 0 or -1.
INT32 RtcAltGetDate(UINT8 *DayOfWeek, UINT8 *Day, UINT8 *Month, UINT8 *Year);
INT32 RtcAltGetTime(UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours);

// Seconds since 1970-01-01 00:00 of the clock's own zone from the board's
// clock; 0, or -1 when the clock cannot be read.
INT32 RtcGetSeconds(UINT32 *Seconds);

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

// A 64-bit counter (low and high word) that runs from power-on at the rate
// set by R (bits 0-5) and F (bits 6-17) of the clock register.
#define FREE_RUNNING_COUNTER_LOW 0x1A000200u
#define FREE_RUNNING_COUNTER_HIGH 0x1A000204u
#define COUNTER_CLOCK_REGISTER 0x20000018u
#define COUNTER_REFERENCE_HZ 25000000u

// The rate the counter runs at after a reset of the clock register.
#define BOARD_COUNTER_DEFAULT_HZ 100000000u

// The counter's rate in Hz: 25 MHz / R x F / 4 (the post dividers P1 and
// P2 of the register cancel out), computed in 64 bits. A zero R or F field
// would divide by zero or mean no clock at all: the rate is then
// BOARD_COUNTER_DEFAULT_HZ. A rate above 32 bits reads as 0xFFFFFFFF.
UINT32 TimerGetFrequency(VOID);

// Counter ticks in 1/UnitsPerSecond of a second (1000: per millisecond,
// 1000000: per microsecond); 0 when the counter is slower than that.
UINT32 TimerTicksPerUnit(UINT32 UnitsPerSecond);

// The whole 64-bit count, read so that a carry into the high word between
// the two reads is not mistaken for a jump.
UINT64 TimerReadCounter64(VOID);

// The same reading as two words.
VOID TimerReadCounter(UINT32 *High, UINT32 *Low);

// Whole units between two readings of TimerReadCounter64; a TicksPerUnit of
// 0 counts as 1. Saturates at 0xFFFFFFFF.
UINT32 TimerElapsedUnits(UINT64 Start, UINT64 End, UINT32 TicksPerUnit);

// Microseconds between two readings of TimerReadCounter64 at the counter's
// rate, exact however slow the counter runs (End taken after Start).
UINT64 TimerElapsedMicroseconds(UINT64 Start, UINT64 End);

// Busy-waits on the counter for at least Microseconds, however slow the
// counter runs. A counter that does not move at all ends the wait after a
// bounded number of reads instead of holding the board forever.
VOID DelayMicroseconds(UINT32 Microseconds);

// --- Status LEDs and diagnostics ---

// Status LED reasons the boot flow and the upgrade show.
#define LED_REASON_BOOTING 9
#define LED_REASON_ALL_SOURCES_FAILED 11
#define LED_REASON_UPGRADE_FAILED 13
#define LED_REASON_LOADING 14
#define LED_REASON_UPGRADE_DONE 15

// Shows Reason on the board's status LEDs.
EFI_STATUS LedShowReason(UINT32 Reason);

// Logs the register values the first-stage code saved in the shared area.
VOID DumpSavedRegisters(VOID);

#endif  // BOARD_DEVICES_LIB_H_
