// The RTC chip on bus 0: date registers 4-7, time registers 0-3.
#include <Library/BoardDevicesLib.h>

#include <Library/DebugLib.h>

#include "Bcd.h"

#define RTC_CHIP_ADDRESS 0x68u
#define RTC_CHIP_DATE_REGISTER 4u
#define RTC_CHIP_TIME_REGISTER 0u
// The date and the time are each read as one four-byte block, starting at their first register.
#define RTC_CHIP_FIELD_BYTES 4u
#define RTC_DAY_OF_WEEK_MASK 0x7u

static EFI_STATUS RtcChipRead(UINT32 Register, UINT8 *Bytes) {
  I2CDevice Device = {0, 0, 0, RTC_CHIP_ADDRESS};
  return I2CRead(&Device, Register, RTC_CHIP_FIELD_BYTES, Bytes);
}

INT32 RTC_GetDate(UINT8 *DayOfWeek, UINT8 *Day, UINT8 *Month, UINT8 *Year) {
  if (DayOfWeek == NULL || Day == NULL || Month == NULL || Year == NULL) {
    DebugPrint(DEBUG_ERROR, "\n\r error ! pbyData value is NULL\n\r");
    return -1;
  }
  UINT8 Bytes[RTC_CHIP_FIELD_BYTES];
  EFI_STATUS Status = RtcChipRead(RTC_CHIP_DATE_REGISTER, Bytes);
  // An I2C failure is returned as its EFI_STATUS cast to INT32. That value is nonzero like -1, so
  // callers only test for 0.
  if (EFI_ERROR(Status)) return (INT32)Status;
  // Byte 0 is the day of week, masked to its low three bits below. Bytes 1-3 go to the BCD
  // decoder.
  if (!BcdDecodeDate(&Bytes[1], Day, Month, Year)) return -1;
  *DayOfWeek = Bytes[0] & RTC_DAY_OF_WEEK_MASK;
  return 0;
}

INT32 RTC_GetTime(UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours) {
  if (Seconds == NULL || Minutes == NULL || Hours == NULL) {
    DebugPrint(DEBUG_ERROR, "\n\r error !  RTC_GetTime 's param is NULL\n\r");
    return -1;
  }
  UINT8 Bytes[RTC_CHIP_FIELD_BYTES];
  EFI_STATUS Status = RtcChipRead(RTC_CHIP_TIME_REGISTER, Bytes);
  if (EFI_ERROR(Status)) return (INT32)Status;
  // Byte 0 holds hundredths, which nothing uses.
  return BcdDecodeTime(&Bytes[1], Seconds, Minutes, Hours) ? 0 : -1;
}
