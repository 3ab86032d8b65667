// The board's free-running counter at 0x1A000200 (64 bits, low word first),
// counting from the board image's load at the rate the system control's
// counter clock register sets, taken from the ARM generic timer. Busy loops
// take the board's time for them: one nanosecond an iteration.
#include "VirtBoard.h"

#define COUNTER_LOW 0x1A000200u
#define COUNTER_HIGH 0x1A000204u
#define SYS_CTRL_COUNTER_CLOCK 0x20000018u
#define COUNTER_REFERENCE_HZ 25000000u

static UINT64 ReadPhysicalCount(VOID) {
  UINT32 Low, High;
  __asm__ volatile("isb\n\tmrrc p15, 0, %0, %1, c14" : "=r"(Low), "=r"(High));
  return ((UINT64)High << 32) | Low;
}

static UINT32 ReadCounterFrequency(VOID) {
  UINT32 Hz;
  __asm__ volatile("mrc p15, 0, %0, c14, c0, 0" : "=r"(Hz));
  return Hz;
}

VOID VirtCounterInit(VOID) {
  mVirtBoard->ullTimerHz = ReadCounterFrequency();
  mVirtBoard->ullCounterStart = ReadPhysicalCount();
}

// Timer ticks as ticks of Hz, split so that no product overflows.
static UINT64 Scale(UINT64 Ticks, UINT64 Hz) {
  UINT64 TimerHz = mVirtBoard->ullTimerHz;
  return Ticks / TimerHz * Hz + Ticks % TimerHz * Hz / TimerHz;
}

// FBDIV and REFDIV of the counter clock register, as the board derives it.
static UINT64 CounterHz(VOID) {
  UINT32 Value = VirtPlainRead(SYS_CTRL_COUNTER_CLOCK, 4);
  UINT64 RefDiv = (Value & 0x3F) == 0 ? 1 : (Value & 0x3F);
  return (UINT64)COUNTER_REFERENCE_HZ * ((Value >> 6) & 0xFFF) / (4 * RefDiv);
}

BOOLEAN VirtCounterRead(UINT32 Address, UINT32 *Value) {
  if (Address != COUNTER_LOW && Address != COUNTER_HIGH) return FALSE;
  UINT64 Count = Scale(ReadPhysicalCount() - mVirtBoard->ullCounterStart, CounterHz());
  *Value = Address == COUNTER_LOW ? (UINT32)Count : (UINT32)(Count >> 32);
  return TRUE;
}

VOID VirtCpuSpinLoop(UINT32 Iterations) {
  UINT64 Start = ReadPhysicalCount();
  while (Scale(ReadPhysicalCount() - Start, 1000000000u) < Iterations) {
  }
}
