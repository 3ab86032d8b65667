// The board reset of the boot flow: the platform's reset through the
// runtime services. It does not come back; should the platform return,
// the board stays here rather than carry on as if reset.
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/UefiBootServicesTableLib.h>

#define RESET_HOLD_SPIN 1000000u

VOID ResetBoard(VOID) {
  gRT->ResetSystem(EfiResetPlatformSpecific, EFI_SUCCESS, 0, NULL);
  for (;;) CpuSpinLoop(RESET_HOLD_SPIN);
}
