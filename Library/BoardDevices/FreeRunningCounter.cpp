#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>

// The rate is computed in 64 bits: F reaches 4095, so 25 MHz x F does not
// fit a 32-bit word, and a zero R field must not divide.
static UINT64 CounterHz(VOID) {
  UINT32 Clock = MmioRead32(COUNTER_CLOCK_REGISTER);
  UINT32 R = Clock & 0x3Fu;
  UINT32 F = (Clock >> 6) & 0xFFFu;
  if (R == 0) return 0;
  return (UINT64)(COUNTER_REFERENCE_HZ / R) * F / 4u;
}

UINT32 TimerGetFrequency(VOID) {
  UINT64 Hz = CounterHz();
  return Hz > 0xFFFFFFFFull ? 0xFFFFFFFFu : (UINT32)Hz;
}

UINT32 TimerTicksPerUnit(UINT32 UnitsPerSecond) {
  if (UnitsPerSecond == 0) return 0;
  UINT64 Ticks = CounterHz() / UnitsPerSecond;
  return Ticks > 0xFFFFFFFFull ? 0xFFFFFFFFu : (UINT32)Ticks;
}

UINT64 TimerReadCounter64(VOID) {
  UINT32 High = MmioRead32(FREE_RUNNING_COUNTER_HIGH);
  UINT32 Low = MmioRead32(FREE_RUNNING_COUNTER_LOW);
  UINT32 HighAgain = MmioRead32(FREE_RUNNING_COUNTER_HIGH);
  if (HighAgain != High) {
    // The low word wrapped between the reads: take it again under the new
    // high word.
    High = HighAgain;
    Low = MmioRead32(FREE_RUNNING_COUNTER_LOW);
  }
  return ((UINT64)High << 32) | Low;
}

VOID TimerReadCounter(UINT32 *High, UINT32 *Low) {
  UINT64 Count = TimerReadCounter64();
  *High = (UINT32)(Count >> 32);
  *Low = (UINT32)Count;
}

UINT32 TimerElapsedUnits(UINT64 Start, UINT64 End, UINT32 TicksPerUnit) {
  UINT64 Units = (End - Start) / (TicksPerUnit == 0 ? 1u : TicksPerUnit);
  return Units > 0xFFFFFFFFull ? 0xFFFFFFFFu : (UINT32)Units;
}
