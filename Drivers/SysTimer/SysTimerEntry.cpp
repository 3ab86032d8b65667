// SysTimer's image entry: system control and the interrupt source set up,
// the tick started at its default period, the protocol installed. Any
// failure here is fatal: the board has no tick without this driver.
// Firmware that has a timer architectural protocol already (UEFI firmware
// of a virtual machine, with its own tick) keeps it: a second one would
// take the firmware core's tick over, so the entry refuses and touches
// nothing.
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "SysTimer.h"

#define SYS_TIMER_SOURCE_NAME "Drivers/SysTimer/Timer"
#define HALT_SPIN 1000000u

SYS_TIMER_INSTANCE *mSysTimer = NULL;

static CONST SYS_TIMER_INSTANCE mSysTimerTemplate = {
    SYS_TIMER_SIGNATURE,
    NULL,          // ProtocolHandle
    {NULL, NULL, NULL, NULL},  // stTimer, from gSysTimerProtocolTemplate
    NULL,          // pfnNotify
    NULL,          // pstInterrupt
    TIMER_INTERRUPT_SOURCE,
    0,             // ullPeriod
    TIMER_BASE,
};

static VOID AssertEfiError(EFI_STATUS Status, UINT32 Line) {
  if (!EFI_ERROR(Status)) return;
  DebugPrint(DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", Status);
  DebugPrint(DEBUG_ERROR, "ASSERT %a(%d): %a\n", SYS_TIMER_SOURCE_NAME, Line, "!EFI_ERROR (Status)");
  for (;;) CpuSpinLoop(HALT_SPIN);
}

#define ASSERT_EFI_ERROR(Status) AssertEfiError((Status), __LINE__)

extern "C" EFI_STATUS EFIAPI SysTimerEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  VOID *Present = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiTimerArchProtocolGuid, NULL, &Present))) return EFI_ALREADY_STARTED;
  SYS_TIMER_INSTANCE *Instance = NULL;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, sizeof(SYS_TIMER_INSTANCE), (VOID **)&Instance);
  ASSERT_EFI_ERROR(Status);
  gBS->CopyMem(Instance, (VOID *)&mSysTimerTemplate, sizeof(SYS_TIMER_INSTANCE));
  gBS->CopyMem(&Instance->stTimer, (VOID *)&gSysTimerProtocolTemplate, sizeof(EFI_TIMER_ARCH_PROTOCOL));
  mSysTimer = Instance;

  Status = gBS->LocateProtocol(&gInterruptControllerProtocolGuid, NULL, (VOID **)&Instance->pstInterrupt);
  ASSERT_EFI_ERROR(Status);
  MmioWrite32(SYS_CTRL_BASE, MmioRead32(SYS_CTRL_BASE) | SYS_CTRL_TIMER_ENABLE_BITS);
  DebugPrint(DEBUG_INFO, "TIMER base=%x \n", Instance->ulBase);

  Status = Instance->stTimer.SetTimerPeriod(&Instance->stTimer, 0);
  ASSERT_EFI_ERROR(Status);
  Status = Instance->pstInterrupt->RegisterInterruptSource(Instance->pstInterrupt, Instance->ulSource,
                                                           TimerInterruptHandler);
  ASSERT_EFI_ERROR(Status);
  Status = Instance->stTimer.SetTimerPeriod(&Instance->stTimer, TIMER_DEFAULT_PERIOD);
  ASSERT_EFI_ERROR(Status);
  Status = gBS->InstallMultipleProtocolInterfaces(&Instance->ProtocolHandle, &gEfiTimerArchProtocolGuid,
                                                  &Instance->stTimer, NULL);
  ASSERT_EFI_ERROR(Status);
  return Status;
}
