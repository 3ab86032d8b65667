// The free-running counter: its rate, its reading, elapsed time and
// microsecond waits. All arithmetic is 64-bit.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>

#define MICROSECONDS_PER_SECOND 1000000u
// Reads of an unchanged low word after which a wait gives up: far more
// than any running counter needs between two ticks (the slowest rate the
// register can give is about 99 kHz).
#define COUNTER_STOPPED_READS 1000000u

// F reaches 4095, so 25 MHz x F does not fit a 32-bit word; a zero field
// must not divide or stop every wait.
static UINT64 CounterHz(VOID) {
  UINT32 Clock = MmioRead32(COUNTER_CLOCK_REGISTER);
  UINT32 R = Clock & 0x3Fu;
  UINT32 F = (Clock >> 6) & 0xFFFu;
  if (R == 0 || F == 0) return BOARD_COUNTER_DEFAULT_HZ;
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

UINT64 TimerElapsedMicroseconds(UINT64 Start, UINT64 End) {
  UINT64 Hz = CounterHz();
  UINT64 Ticks = End - Start;
  return Ticks / Hz * MICROSECONDS_PER_SECOND + Ticks % Hz * MICROSECONDS_PER_SECOND / Hz;
}

// The whole 64-bit count divided by the rate: exact, where adding
// high x (0xFFFFFFFF / f) to low / f would lose up to a second per turn of
// the low word.
UINT32 TimerGetSeconds(VOID) {
  UINT64 Seconds = TimerReadCounter64() / CounterHz();
  return Seconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : (UINT32)Seconds;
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
VOID DelayMicroseconds(UINT32 Microseconds) {
  if (Microseconds == 0) return;
  UINT64 Target = TicksFor(Microseconds, CounterHz());
  UINT64 Elapsed = 0;
  UINT32 Unchanged = 0;
  UINT32 Previous = MmioRead32(FREE_RUNNING_COUNTER_LOW);
  while (Elapsed < Target) {
    UINT32 Now = MmioRead32(FREE_RUNNING_COUNTER_LOW);
    if (Now == Previous) {
      if (++Unchanged >= COUNTER_STOPPED_READS) return;
      continue;
    }
    Unchanged = 0;
    Elapsed += (UINT32)(Now - Previous);
    Previous = Now;
  }
}
