// GPIO lines of the three banks: read-modify-write of one bit.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>

#define GPIO_BANK_A 0x2000A000u
#define GPIO_BANK_B 0x2000B000u
#define GPIO_BANK_C 0x20013000u
#define GPIO_DATA 0x00u
#define GPIO_DIRECTION 0x04u
#define GPIO_LINES_PER_BANK 32u

static UINT32 GpioBank(UINT32 Line) {
  if (Line < GPIO_LINES_PER_BANK) return GPIO_BANK_A;
  if (Line < 2 * GPIO_LINES_PER_BANK) return GPIO_BANK_B;
  return GPIO_BANK_C;
}

static VOID GpioSetBit(UINT32 Register, UINT32 Line, UINT32 Value) {
  UINT32 Bit = Line % GPIO_LINES_PER_BANK;
  UINT32 Word = MmioRead32(Register);
  // The line's bit is cleared before the new one is ORed in, so the other 31 lines keep their
  // state. Only bit 0 of Value counts.
  Word &= ~(1u << Bit);
  Word |= (Value & 1u) << Bit;
  MmioWrite32(Register, Word);
}

UINT32 GpioRead(UINT32 Line, UINT32 *Level) {
  *Level = (MmioRead32(GpioBank(Line) + GPIO_DATA) >> (Line % GPIO_LINES_PER_BANK)) & 1u;
  return 0;
}

UINT32 GpioSetDirection(UINT32 Line, UINT32 Direction) {
  GpioSetBit(GpioBank(Line) + GPIO_DIRECTION, Line, Direction);
  // This always returns 0, and any nonzero Direction writes a 1 only if its low bit is set.
  return 0;
}

UINT32 GpioWrite(UINT32 Line, UINT32 Level) {
  UINT32 Current = 0;
  GpioRead(Line, &Current);  // read as the board code does; the value is not used
  GpioSetBit(GpioBank(Line) + GPIO_DATA, Line, Level);
  return 0;
}
