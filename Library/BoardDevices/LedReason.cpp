// LedShowReason: what each board shows for each reason.
#include "LedControl.h"

#include <Library/DebugLib.h>

#define BOARD_ID_1461 1461u
#define BOARD_ID_1462 1462u
#define BOARD_ID_1477 1477u
#define BOARD_ID_1484 1484u

static EFI_STATUS RefuseReason(UINT32 Reason) {
  DebugPrint(DEBUG_ERROR, "\n[%a]: Input para error (0x%x)!", LED_MODULE_NAME, Reason);
  return EFI_INVALID_PARAMETER;
}

// Returns LedSetState's status, after logging any failure together with the reason.
static EFI_STATUS ShowState(UINT32 Reason, UINT32 LedType, UINT32 State) {
  EFI_STATUS Status = LedSetState(LedType, State);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: Reason %d,set led failed(%r), LedType 0x%x!", LED_MODULE_NAME, Reason, Status,
               LedType);
  }
  return Status;
}

static EFI_STATUS ShowBlink(UINT32 Reason, UINT32 LedType, UINT32 Period) {
  // This always asks for the 1/2 toggle, but an LED whose event already exists keeps the notify it
  // was created with.
  EFI_STATUS Status = LedStartBlink(LedType, Period, LED_NOTIFY_TOGGLE_1_2);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: Reason %d,set led failed(%r), LedType 0x%x, Period 0x%x!", LED_MODULE_NAME,
               Reason, Status, LedType, Period);
  }
  return Status;
}

// Both LEDs to one state; their results are not used.
static EFI_STATUS ShowBoth(UINT32 State) {
  LedSetState(LED_TYPE_2, State);
  LedSetState(LED_TYPE_1, State);
  return EFI_SUCCESS;
}

// Board 1452 (and its variants 1460, 1466): LED 2 tells the story.
static EFI_STATUS ShowReason1452(UINT32 Reason) {
  switch (Reason) {
    case 1:
      // The blink timer is stopped first, or its next tick would overwrite the fixed state.
      LedStopBlink(LED_TYPE_2);
      return ShowState(Reason, LED_TYPE_2, 1);
    case LED_REASON_BOOTING:
    case 10:
      return ShowBlink(Reason, LED_TYPE_2, LED_BLINK_SLOW);
    case LED_REASON_ALL_SOURCES_FAILED:
      LedStopBlink(LED_TYPE_2);
      return ShowState(Reason, LED_TYPE_2, 0);
    case LED_REASON_UPGRADE_FAILED:
      LedStopBlink(LED_TYPE_2);
      // Upgrade failed turns both LEDs to state 0, but only LED 2's timer is stopped.
      return ShowBoth(0);
    case LED_REASON_LOADING:
      return ShowBlink(Reason, LED_TYPE_2, LED_BLINK_FAST);
    case LED_REASON_UPGRADE_DONE:
      LedStopBlink(LED_TYPE_2);
      return ShowBoth(1);
    default:
      return RefuseReason(Reason);
  }
}

// Boards 1461, 1462, 1477 and 1484: LED 1 tells the story.
static EFI_STATUS ShowReason1461(UINT32 Reason) {
  // This board group refuses the upgrade-failed reason and reason 10 with EFI_INVALID_PARAMETER.
  // Reason 1, booting and loading all blink slowly.
  switch (Reason) {
    case 1:
    case LED_REASON_BOOTING:
    case LED_REASON_LOADING:
      return ShowBlink(Reason, LED_TYPE_1, LED_BLINK_SLOW);
    case LED_REASON_ALL_SOURCES_FAILED:
      LedStopBlink(LED_TYPE_1);
      // All sources failed shows state 3, which for LED 1 is row {25, 0, 26, 0}: both lines low.
      return ShowState(Reason, LED_TYPE_1, 3);
    case LED_REASON_UPGRADE_DONE:
      LedStopBlink(LED_TYPE_1);
      return ShowBoth(1);
    default:
      return RefuseReason(Reason);
  }
}

EFI_STATUS LedShowReason(UINT32 Reason) {
  switch (ReadBoardId()) {
    case BOARD_ID_1452:
      return ShowReason1452(Reason);
    case BOARD_ID_1461:
    case BOARD_ID_1462:
    case BOARD_ID_1477:
    case BOARD_ID_1484:
      return ShowReason1461(Reason);
    // Other boards show nothing and still report success, so callers go on.
    default:
      return EFI_SUCCESS;
  }
}
