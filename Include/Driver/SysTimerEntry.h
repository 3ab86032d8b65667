// SysTimer: the system timer driver. Its entry starts the periodic tick on
// the SoC's timer, takes its interrupt through the platform's interrupt
// controller protocol and publishes the timer architectural protocol
// (Protocol/TimerArch.h).
//
// The driver's only export: the image entry the firmware core calls at load.
#ifndef DRIVER_SYS_TIMER_ENTRY_H_
#define DRIVER_SYS_TIMER_ENTRY_H_

#include <Uefi/UefiSpec.h>

extern "C" EFI_STATUS EFIAPI SysTimerEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // DRIVER_SYS_TIMER_ENTRY_H_
