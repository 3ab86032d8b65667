// Microsecond waits and elapsed time on the free-running counter.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>

#define COUNTER_LOW 0x1A000200u
#define COUNTER_HIGH 0x1A000204u
#define COUNTER_CLOCK_REGISTER 0x20000018u
#define COUNTER_REFERENCE_HZ 25000000u
#define MICROSECONDS_PER_SECOND 1000000u
// Reads of an unchanged low word after which a wait gives up: far more
// than any running counter needs between two ticks (the slowest rate the
// register can give is about 99 kHz).
#define COUNTER_STOPPED_READS 1000000u

UINT64 BoardCounterHz(VOID) {
  UINT32 Clock = MmioRead32(COUNTER_CLOCK_REGISTER);
  UINT32 R = Clock & 0x3Fu;
  UINT32 F = (Clock >> 6) & 0xFFFu;
  // The post dividers (bits 18-23) multiply and divide out again, so they
  // take no part here.
  if (R == 0 || F == 0) return BOARD_COUNTER_DEFAULT_HZ;
  return (UINT64)(COUNTER_REFERENCE_HZ / R) * F / 4u;
}

UINT64 BoardCounterRead(VOID) {
  UINT32 High = MmioRead32(COUNTER_HIGH);
  UINT32 Low = MmioRead32(COUNTER_LOW);
  UINT32 HighAgain = MmioRead32(COUNTER_HIGH);
  if (HighAgain != High) {
    High = HighAgain;
    Low = MmioRead32(COUNTER_LOW);
  }
  return ((UINT64)High << 32) | Low;
}

// Ticks for Microseconds, rounded up, plus one: the first read may come
// just before a tick, so N ticks counted can be only N - 1 tick periods.
static UINT64 TicksFor(UINT32 Microseconds, UINT64 Hz) {
  UINT64 Whole = (UINT64)(Microseconds / MICROSECONDS_PER_SECOND) * Hz;
  UINT64 Part = ((UINT64)(Microseconds % MICROSECONDS_PER_SECOND) * Hz + MICROSECONDS_PER_SECOND - 1) /
                MICROSECONDS_PER_SECOND;
  return Whole + Part + 1;
}

// Only the low word is polled: the 32-bit difference of two reads is right
// across a turn-over, and the sum is kept in 64 bits.
VOID BoardMicroDelay(UINT32 Microseconds) {
  if (Microseconds == 0) return;
  UINT64 Target = TicksFor(Microseconds, BoardCounterHz());
  UINT64 Elapsed = 0;
  UINT32 Unchanged = 0;
  UINT32 Previous = MmioRead32(COUNTER_LOW);
  while (Elapsed < Target) {
    UINT32 Now = MmioRead32(COUNTER_LOW);
    if (Now == Previous) {
      if (++Unchanged >= COUNTER_STOPPED_READS) return;
      continue;
    }
    Unchanged = 0;
    Elapsed += (UINT32)(Now - Previous);
    Previous = Now;
  }
}

UINT64 BoardElapsedMicroseconds(UINT64 StartTicks, UINT64 EndTicks) {
  UINT64 Hz = BoardCounterHz();
  UINT64 Ticks = EndTicks - StartTicks;
  return Ticks / Hz * MICROSECONDS_PER_SECOND + Ticks % Hz * MICROSECONDS_PER_SECOND / Hz;
}
