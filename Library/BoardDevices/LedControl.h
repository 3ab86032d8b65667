// The status LEDs' private state and table.
#ifndef BOARD_DEVICES_LED_CONTROL_H_
#define BOARD_DEVICES_LED_CONTROL_H_

#include <Library/BoardDevicesLib.h>

#define LED_COUNT 2u
#define LED_STATES 4u
#define LED_MODULE_NAME "LedDrvDxe"
// TPL_NOTIFY: real UEFI firmware accepts no notification level between its
// named ones (17 fails CreateEvent with EFI_INVALID_PARAMETER).
#define LED_NOTIFY_TPL TPL_NOTIFY

struct LED_STATE {
  EFI_EVENT mBspLedEvent[LED_COUNT];  // NULL while the LED has no blink timer
  UINT32 aulLedType[LED_COUNT];       // the notify contexts: 1 and 2
  UINT32 LedBlinkState;               // shared by both blink notifies
};

// The state of the loaded driver; NULL before one was created.
LED_STATE *LedState(VOID);

// One row of LedLevelTable: two lines and their levels.
typedef struct {
  UINT32 ulGpioA;
  UINT32 ulLevelA;
  UINT32 ulGpioB;
  UINT32 ulLevelB;
} LED_LEVEL_ROW;

extern CONST LED_LEVEL_ROW LedLevelTable[LED_COUNT * LED_STATES];

EFI_STATUS LedGetIndex(UINT32 LedType, UINT32 State, UINT32 *LedIndex, UINT32 *StateIndex);
EFI_STATUS LedApplyLevels(CONST LED_LEVEL_ROW *Row);

// Closes LedType's blink timer, if it has one.
VOID LedStopBlink(UINT32 LedType);

#endif  // BOARD_DEVICES_LED_CONTROL_H_
