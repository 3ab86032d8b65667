// The I2C controllers and the clock chip on bus 0. A byte written to the
// data register goes out at once (the transmit FIFO never fills); a read
// command queues the chip's next register into the receive FIFO. The chip
// answers at both clock addresses the firmware knows (the RTC chip at 0x68,
// the register-mapped clock at 0x48) with the time of the machine's own
// real-time clock, latched when its target is set; bus 1 has nothing
// fitted, so its reads never deliver.
#include <Library/UefiBootServicesTableLib.h>

#include "VirtBoard.h"

#define I2C_BUS0_BASE 0x20004000u
#define I2C_BUS1_BASE 0x20005000u
#define I2C_REG_TARGET 0x04u
#define I2C_REG_DATA 0x10u
#define I2C_REG_TX_LEVEL 0x74u
#define I2C_REG_RX_LEVEL 0x78u
#define I2C_READ_COMMAND 0x100u
#define RTC_CHIP_ADDRESS 0x68u
#define REGISTER_CLOCK_ADDRESS 0x48u

static UINT8 Bcd(UINT32 Value) { return (UINT8)((((Value / 10) % 10) << 4) | (Value % 10)); }

// Day of the week, 0 for Sunday (Sakamoto's method).
static UINT8 DayOfWeek(UINT32 Year, UINT32 Month, UINT32 Day) {
  static CONST UINT8 Offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (Month < 3) Year--;
  return (UINT8)((Year + Year / 4 - Year / 100 + Year / 400 + Offsets[(Month - 1) % 12] + Day) % 7);
}

static VOID Latch(VIRT_I2C *I2c) {
  EFI_TIME Now;
  gBS->SetMem(&Now, sizeof(Now), 0);
  if (EFI_ERROR(gRT->GetTime(&Now, NULL))) return;
  UINT32 Seconds = (I2c->ulTarget & 0x3FF) == RTC_CHIP_ADDRESS ? 1 : 19;
  if (Seconds == 1) I2c->aucClock[0] = Bcd(Now.Nanosecond / 10000000u);
  I2c->aucClock[Seconds] = Bcd(Now.Second);
  I2c->aucClock[Seconds + 1] = Bcd(Now.Minute);
  I2c->aucClock[Seconds + 2] = Bcd(Now.Hour);
  I2c->aucClock[Seconds + 3] = DayOfWeek(Now.Year, Now.Month, Now.Day);
  I2c->aucClock[Seconds + 4] = Bcd(Now.Day);
  I2c->aucClock[Seconds + 5] = Bcd(Now.Month);
  I2c->aucClock[Seconds + 6] = Bcd(Now.Year % 100);
}

static BOOLEAN ClockAddressed(VIRT_I2C *I2c) {
  UINT32 Address = I2c->ulTarget & 0x3FF;
  return Address == RTC_CHIP_ADDRESS || Address == REGISTER_CLOCK_ADDRESS;
}

BOOLEAN VirtI2cRead(UINT32 Address, UINT32 *Value) {
  VIRT_I2C *I2c = &mVirtBoard->stI2c;
  if (Address >= I2C_BUS1_BASE && Address < I2C_BUS1_BASE + 0x1000) {
    *Value = Address == I2C_BUS1_BASE + I2C_REG_TARGET ? VirtPlainRead(Address, 4) : 0;
    return TRUE;
  }
  if (Address < I2C_BUS0_BASE || Address >= I2C_BUS0_BASE + 0x1000) return FALSE;
  switch (Address - I2C_BUS0_BASE) {
    case I2C_REG_TARGET: *Value = I2c->ulTarget; break;
    case I2C_REG_TX_LEVEL: *Value = 0; break;
    case I2C_REG_RX_LEVEL: *Value = I2c->ulRxCount; break;
    case I2C_REG_DATA:
      *Value = I2c->ulRxCount == 0 ? 0 : I2c->aucRx[0];
      if (I2c->ulRxCount != 0) {
        for (UINT32 Index = 1; Index < I2c->ulRxCount; Index++) I2c->aucRx[Index - 1] = I2c->aucRx[Index];
        I2c->ulRxCount--;
      }
      break;
    default: *Value = VirtPlainRead(Address, 4); break;
  }
  return TRUE;
}

BOOLEAN VirtI2cWrite(UINT32 Address, UINT32 Value) {
  VIRT_I2C *I2c = &mVirtBoard->stI2c;
  if (Address >= I2C_BUS1_BASE && Address < I2C_BUS1_BASE + 0x1000) {
    if (Address == I2C_BUS1_BASE + I2C_REG_TARGET) VirtPlainWrite(Address, 4, Value);
    return TRUE;
  }
  if (Address < I2C_BUS0_BASE || Address >= I2C_BUS0_BASE + 0x1000) return FALSE;
  switch (Address - I2C_BUS0_BASE) {
    case I2C_REG_TARGET:
      I2c->ulTarget = Value;
      if (ClockAddressed(I2c)) Latch(I2c);
      break;
    case I2C_REG_DATA:
      if (!ClockAddressed(I2c)) break;
      if ((Value & I2C_READ_COMMAND) != 0) {
        if (I2c->ulRxCount < sizeof(I2c->aucRx)) I2c->aucRx[I2c->ulRxCount++] = I2c->aucClock[I2c->ulPointer];
        I2c->ulPointer = (I2c->ulPointer + 1) % sizeof(I2c->aucClock);
      } else {
        I2c->ulPointer = (Value & 0xFF) % sizeof(I2c->aucClock);  // the register number is the last byte written
      }
      break;
    default: VirtPlainWrite(Address, 4, Value); break;
  }
  return TRUE;
}
