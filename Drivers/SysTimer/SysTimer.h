// SysTimer: internal declarations shared by its sources.
#ifndef SYS_TIMER_H_
#define SYS_TIMER_H_

#include <Driver/SysTimerEntry.h>
#include <Protocol/InterruptController.h>
#include <Protocol/TimerArch.h>

#define SYS_CTRL_BASE 0x20000000u
#define SYS_CTRL_TIMER_ENABLE_BITS 0x78000u

#define TIMER_BASE 0x20009000u
#define TIMER_LOAD 0x00u
#define TIMER_VALUE 0x04u
#define TIMER_CONTROL 0x10u
#define TIMER_INTERRUPT_CLEAR 0x14u
#define TIMER_CONTROL_RUNNING 0xE0u  // enabled, periodic, interrupt enabled
#define TIMER_CONTROL_STOPPED 0x00u

#define TIMER_INPUT_CLOCK_HZ 144000000u
#define TIMER_PERIOD_UNITS_PER_SECOND 10000000u  // 100 ns units
#define TIMER_INTERRUPT_SOURCE 40u
#define TIMER_DEFAULT_PERIOD 100000u  // 10 ms

#define SYS_TIMER_SIGNATURE SIGNATURE_32('S', 'T', 'M', 'R')

// What the driver keeps, in one record copied from a template at entry.
typedef struct {
  UINT32 Signature;
  EFI_HANDLE ProtocolHandle;
  EFI_TIMER_ARCH_PROTOCOL stTimer;           // the published interface
  EFI_TIMER_NOTIFY pfnNotify;                // the firmware core's tick handler
  INTERRUPT_CONTROLLER_PROTOCOL *pstInterrupt;
  UINT32 ulSource;
  UINT64 ullPeriod;                          // as last given to SetTimerPeriod
  UINT32 ulBase;
} SYS_TIMER_INSTANCE;

// The instance of the loaded driver; its protocol functions and the
// interrupt handler reach it here.
extern SYS_TIMER_INSTANCE *mSysTimer;

extern CONST EFI_TIMER_ARCH_PROTOCOL gSysTimerProtocolTemplate;

VOID EFIAPI TimerInterruptHandler(INTERRUPT_SOURCE Source, INTERRUPT_SYSTEM_CONTEXT SystemContext);

// The timer's count for Period (100 ns units): clock x period / 10^7,
// at least 1 and at most the 32-bit counter's range.
UINT32 TimerLoadForPeriod(UINT64 Period);

// Loads the count: load - 1, load, value 0, load again.
VOID TimerProgramLoad(UINT32 Base, UINT32 Load);

#endif  // SYS_TIMER_H_
