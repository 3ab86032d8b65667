// The timer architectural protocol and the tick's interrupt handler.
#include <Library/BoardBindingLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "SysTimer.h"

#define TIMER_CONTROL_WRITES 3u

// For the default period of 100000 units (10 ms): 100000 x 144000000 / 10000000 = 1440000 counts.
UINT32 TimerLoadForPeriod(UINT64 Period) {
  // A period of up to 2^64 - 1 units times 144 MHz does not fit 64 bits:
  // divide first where it would not.
  UINT64 Load = Period <= 0xFFFFFFFFFFFFFFFFull / TIMER_INPUT_CLOCK_HZ
                    ? Period * TIMER_INPUT_CLOCK_HZ / TIMER_PERIOD_UNITS_PER_SECOND
                    : Period / TIMER_PERIOD_UNITS_PER_SECOND * TIMER_INPUT_CLOCK_HZ;
  // A period too short for one count, such as 0, yields 1, so TimerProgramLoad's Load - 1 never
  // wraps to 0xFFFFFFFF.
  if (Load == 0) return 1;
  // A count beyond 32 bits is clamped: 300000000 units (30 s) give 4320000000, which becomes
  // 0xFFFFFFFF.
  return Load > 0xFFFFFFFFull ? 0xFFFFFFFFu : (UINT32)Load;
}

VOID TimerProgramLoad(UINT32 Base, UINT32 Load) {
  MmioWrite32(Base + TIMER_LOAD, Load - 1);
  MmioWrite32(Base + TIMER_LOAD, Load);
  MmioWrite32(Base + TIMER_VALUE, 0);
  MmioWrite32(Base + TIMER_LOAD, Load);
}

static EFI_STATUS EFIAPI TimerRegisterHandler(EFI_TIMER_ARCH_PROTOCOL *This, EFI_TIMER_NOTIFY NotifyFunction) {
  // NULL unregisters only when a handler is registered, and a new handler is accepted only when
  // none is.
  if (NotifyFunction == NULL && mSysTimer->pfnNotify == NULL) return EFI_INVALID_PARAMETER;
  if (NotifyFunction != NULL && mSysTimer->pfnNotify != NULL) return EFI_ALREADY_STARTED;
  mSysTimer->pfnNotify = NotifyFunction;
  return EFI_SUCCESS;
}

// The timer counts the requested period: the tick the core's handler is
// told about is the tick the hardware gives.
static EFI_STATUS EFIAPI TimerSetTimerPeriod(EFI_TIMER_ARCH_PROTOCOL *This, UINT64 TimerPeriod) {
  SYS_TIMER_INSTANCE *Timer = mSysTimer;
  // The timer is stopped before either branch: period 0 leaves it stopped, and any other period
  // restarts it from a fresh load.
  MmioWrite32(Timer->ulBase + TIMER_CONTROL, TIMER_CONTROL_STOPPED);
  // The entry uses period 0 to keep the source disabled until TimerInterruptHandler is registered.
  if (TimerPeriod == 0) {
    Timer->pstInterrupt->DisableInterruptSource(Timer->pstInterrupt, Timer->ulSource);
  } else {
    TimerProgramLoad(Timer->ulBase, TimerLoadForPeriod(TimerPeriod));
    for (UINT32 Write = 0; Write < TIMER_CONTROL_WRITES; Write++) {
      MmioWrite32(Timer->ulBase + TIMER_CONTROL, TIMER_CONTROL_RUNNING);
    }
    Timer->pstInterrupt->EnableInterruptSource(Timer->pstInterrupt, Timer->ulSource);
  }
  // The requested period is kept, not the clamped count, and GetTimerPeriod and the interrupt
  // handler report it.
  Timer->ullPeriod = TimerPeriod;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI TimerGetTimerPeriod(EFI_TIMER_ARCH_PROTOCOL *This, UINT64 *TimerPeriod) {
  if (TimerPeriod == NULL) return EFI_INVALID_PARAMETER;
  *TimerPeriod = mSysTimer->ullPeriod;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI TimerGenerateSoftInterrupt(EFI_TIMER_ARCH_PROTOCOL *This) { return EFI_UNSUPPORTED; }

CONST EFI_TIMER_ARCH_PROTOCOL gSysTimerProtocolTemplate = {
    TimerRegisterHandler,
    TimerSetTimerPeriod,
    TimerGetTimerPeriod,
    TimerGenerateSoftInterrupt,
};

VOID EFIAPI TimerInterruptHandler(INTERRUPT_SOURCE Source, INTERRUPT_SYSTEM_CONTEXT SystemContext) {
  SYS_TIMER_INSTANCE *Timer = mSysTimer;
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // The interrupt is cleared and ended before the notify call, which receives the stored period in
  // 100 ns units.
  MmioWrite32(Timer->ulBase + TIMER_INTERRUPT_CLEAR, 1);
  Timer->pstInterrupt->EndOfInterrupt(Timer->pstInterrupt, Source);
  if (Timer->pfnNotify != NULL) Timer->pfnNotify(Timer->ullPeriod);
  gBS->RestoreTPL(OldTpl);
}
