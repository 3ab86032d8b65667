// The register-mapped clock on bus 0, read one register at a time:
// seconds, minutes, hours in registers 19-21, the date in 22-25.
#include <Library/BoardDevicesLib.h>

#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>

#include "Bcd.h"

#define REGISTER_CLOCK_ADDRESS 0x48u
#define REGISTER_CLOCK_SECONDS 19u
#define REGISTER_CLOCK_DAY_OF_WEEK 22u
#define REGISTER_CLOCK_DAY_OF_WEEK_MASK 0x7u
// Pause after each single-register read, in loop iterations.
#define REGISTER_CLOCK_READ_DELAY 1200u

INT32 dwI2CReadReg(UINT8 *Data, UINT32 Register) {
  if (Data == NULL) {
    DebugPrint(DEBUG_ERROR, "\n\r[dwI2CReadReg]:Input param (pbyData==NULL)");
    return -1;
  }
  I2CDevice Device = {0, 0, 0, REGISTER_CLOCK_ADDRESS};
  UINT8 Byte = 0;
  EFI_STATUS Status = I2CRead(&Device, Register, 1, &Byte);
  if (EFI_ERROR(Status)) return (INT32)Status;
  *Data = Byte;
  CpuSpinLoop(REGISTER_CLOCK_READ_DELAY);
  return 0;
}

// Count registers from First on; FALSE when one does not read.
static BOOLEAN RegisterClockRead(UINT32 First, UINT32 Count, UINT8 *Bytes) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (dwI2CReadReg(&Bytes[Index], First + Index) != 0) return FALSE;
  }
  return TRUE;
}

INT32 RtcAltGetDate(UINT8 *DayOfWeek, UINT8 *Day, UINT8 *Month, UINT8 *Year) {
  if (DayOfWeek == NULL || Day == NULL || Month == NULL || Year == NULL) return -1;
  UINT8 Bytes[4];
  if (!RegisterClockRead(REGISTER_CLOCK_DAY_OF_WEEK, 4, Bytes)) return -1;
  if (!BcdDecodeDate(&Bytes[1], Day, Month, Year)) return -1;
  *DayOfWeek = Bytes[0] & REGISTER_CLOCK_DAY_OF_WEEK_MASK;
  return 0;
}

INT32 RtcAltGetTime(UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours) {
  UINT8 Bytes[3];
  if (Seconds == NULL || Minutes == NULL || Hours == NULL || !RegisterClockRead(REGISTER_CLOCK_SECONDS, 3, Bytes)) {
    DebugPrint(DEBUG_ERROR, "\n\rGetTime:pointer NULL");
    return -1;
  }
  return BcdDecodeTime(Bytes, Seconds, Minutes, Hours) ? 0 : -1;
}
