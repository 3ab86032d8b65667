// The LED table, setting a state, and the blink timers.
#include "LedControl.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

// LedApplyLevels enforces this range only partly: a row's first line may not be below 25, and its
// second line may not be above 28.
#define LED_GPIO_FIRST 25u
#define LED_GPIO_LAST 28u

CONST LED_LEVEL_ROW LedLevelTable[LED_COUNT * LED_STATES] = {
    {25, 1, 26, 0}, {25, 0, 26, 1}, {25, 1, 26, 1}, {25, 0, 26, 0},
    {27, 1, 28, 0}, {27, 0, 28, 1}, {27, 1, 28, 1}, {27, 0, 28, 0},
};

// Every LED function works on this state. LedStateCreate and LedStateSelect set it, and the blink
// notifies read it on each tick.
static LED_STATE *mLed = NULL;

LED_STATE *LedState(VOID) { return mLed; }

VOID LedStateSelect(LED_STATE *State) { mLed = State; }

LED_STATE *LedStateCreate(VOID) {
  LED_STATE *State = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(LED_STATE), (VOID **)&State)) || State == NULL) {
    return NULL;
  }
  // Zeroing leaves both event handles NULL, which LedStartBlink reads as meaning no timer exists
  // yet.
  InternalSetMem(State, sizeof(LED_STATE), 0);
  State->aulLedType[0] = LED_TYPE_1;
  State->aulLedType[1] = LED_TYPE_2;
  // It starts at 2, so the first blink tick moves to the notify's other state.
  State->LedBlinkState = 2;
  mLed = State;
  return State;
}

EFI_STATUS LedGetIndex(UINT32 LedType, UINT32 State, UINT32 *LedIndex, UINT32 *StateIndex) {
  // The LED index is LedType - 1, so only LED_TYPE_1 and LED_TYPE_2 pass, and State must stay
  // inside the LED's rows.
  if ((LedType != LED_TYPE_1 && LedType != LED_TYPE_2) || State >= LED_STATES) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: Input para error(LedType:0x%X)!", LED_MODULE_NAME, LedType);
    return EFI_INVALID_PARAMETER;
  }
  *LedIndex = LedType - 1;
  *StateIndex = State;
  return EFI_SUCCESS;
}

EFI_STATUS LedApplyLevels(CONST LED_LEVEL_ROW *Row) {
  if (Row->ulGpioA < LED_GPIO_FIRST || Row->ulGpioB > LED_GPIO_LAST || Row->ulLevelA > 1 || Row->ulLevelB > 1) {
    return EFI_INVALID_PARAMETER;
  }
  GpioSetDirection(Row->ulGpioA, GPIO_DIRECTION_OUTPUT);
  GpioWrite(Row->ulGpioA, Row->ulLevelA);
  GpioSetDirection(Row->ulGpioB, GPIO_DIRECTION_OUTPUT);
  GpioWrite(Row->ulGpioB, Row->ulLevelB);
  return EFI_SUCCESS;
}

// LedSetState with the line number its failure is reported under.
static EFI_STATUS LedSetStateAt(UINT32 LedType, UINT32 State, UINT32 ReportLine) {
  UINT32 LedIndex = 0;
  UINT32 StateIndex = 0;
  EFI_STATUS Status = LedGetIndex(LedType, State, &LedIndex, &StateIndex);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: Fail to get Index of led(LedType:0x%X, Err:%r)!", LED_MODULE_NAME, LedType,
               Status);
    return Status;
  }
  // The row is LedIndex * 4 + StateIndex. An index error has already returned above, so no row is
  // applied in that case.
  Status = LedApplyLevels(&LedLevelTable[LedIndex * LED_STATES + StateIndex]);
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "[%dL](Err:%r)!\n", ReportLine, Status);
  return Status;
}

// This is the public entry, and its failures are reported under the fixed number 205.
EFI_STATUS LedSetState(UINT32 LedType, UINT32 State) { return LedSetStateAt(LedType, State, 205); }

// The blink notifies: each tick toggles the one shared state between 2 and
// 1 (or 0) and shows it on the LED named by the context.
static VOID BlinkNotify(VOID *Context, UINT32 OtherState, UINT32 ReportLine) {
  LED_STATE *Led = LedState();
  if (Context == NULL) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: TypePtr is null!", LED_MODULE_NAME);
    return;
  }
  if (Led == NULL) return;
  // Both LEDs share this one toggle, so with both blinking, a tick of either timer flips it. For
  // the 1/2 notify on a fresh state, the value goes from 2 to 1, then back to 2, then to 1.
  Led->LedBlinkState = Led->LedBlinkState == 2 ? OtherState : 2;
  // Context points at the aulLedType entry that was given to CreateEvent, so it holds the LedType
  // to show.
  LedSetStateAt(*(CONST UINT32 *)Context, Led->LedBlinkState, ReportLine);
}

static VOID EFIAPI BlinkNotifyToggle12(EFI_EVENT Event, VOID *Context) { BlinkNotify(Context, 1, 319); }
static VOID EFIAPI BlinkNotifyToggle02(EFI_EVENT Event, VOID *Context) { BlinkNotify(Context, 0, 262); }

EFI_STATUS LedStartBlink(UINT32 LedType, UINT64 Period, UINT32 NotifyKind) {
  LED_STATE *Led = LedState();
  if (LedType != LED_TYPE_1 && LedType != LED_TYPE_2) return EFI_INVALID_PARAMETER;
  if (Led == NULL) return EFI_NOT_STARTED;
  UINT32 Index = LedType - 1;
  // The event's context points into this array, so the state must outlive the event.
  Led->aulLedType[Index] = LedType;
  // An existing event is reused as it is, so NotifyKind only counts when the event is created.
  if (Led->mBspLedEvent[Index] == NULL) {
    EFI_EVENT_NOTIFY Notify = NotifyKind == LED_NOTIFY_TOGGLE_1_2   ? BlinkNotifyToggle12
                              : NotifyKind == LED_NOTIFY_TOGGLE_0_2 ? BlinkNotifyToggle02
                                                                    : NULL;
    if (Notify != NULL) {
      EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, LED_NOTIFY_TPL, Notify,
                                           &Led->aulLedType[Index], &Led->mBspLedEvent[Index]);
      if (EFI_ERROR(Status)) {
        DebugPrint(DEBUG_ERROR, "\n[%a]: Call gBS->CreateEvent fail(ledtype:0x%X, Err:%r)!", LED_MODULE_NAME,
                   LedType, Status);
        Led->mBspLedEvent[Index] = NULL;
        return Status;
      }
    }
  }
  if (Led->mBspLedEvent[Index] == NULL) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: mBspLedEvent[%d] is NULL!", LED_MODULE_NAME, Index);
    return EFI_UNSUPPORTED;
  }
  // A zero period cancels the timer but keeps the event. Any other period sets a periodic timer,
  // counted in UEFI's 100 ns units.
  EFI_TIMER_DELAY Type = Period == 0 ? TimerCancel : TimerPeriodic;
  EFI_STATUS Status = gBS->SetTimer(Led->mBspLedEvent[Index], Type, Period);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "\n[%a]: LedType 0x%x,uiTimerType 0x%x, Period 0x%016llx, SetTimer Failed (%r)!",
               LED_MODULE_NAME, LedType, (UINT32)Type, Period, Status);
  }
  return Status;
}

VOID LedStopBlink(UINT32 LedType) {
  LED_STATE *Led = LedState();
  if (Led == NULL) return;
  UINT32 Index = LedType - 1;
  if (Led->mBspLedEvent[Index] != NULL) {
    // Closing the event also ends its timer. The NULL lets the next LedStartBlink create a new
    // event with the NotifyKind it is given then.
    gBS->CloseEvent(Led->mBspLedEvent[Index]);
    Led->mBspLedEvent[Index] = NULL;
  }
}
