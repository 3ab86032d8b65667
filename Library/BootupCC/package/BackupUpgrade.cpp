/*
 * Decides at each boot whether a board running from its backup must be reset once for an upgrade,
 * and counts boots in result words. BackupUpgradeDue reads the masked backup state from board
 * control and then the marker word. BackupUpgradeCheck acts on that answer only when FpgaReady
 * holds, and then adds one to the boot count.
 */
#include "package/BackupUpgrade.h"

#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>

#include "package/BoardControl.h"
#include "package/ResultWords.h"
#include "records/BootLog.h"

static BOOLEAN BackupUpgradeDue(VOID) {
  INT32 State = BoardControlRead(BOARD_CONTROL_BACKUP_STATE);
  // Only the bits under the mask are compared, so other bits of the state register do not change
  // the answer.
  if ((State & BOARD_CONTROL_BACKUP_STATE_MASK) != BOARD_CONTROL_BACKUP_BOOT) return FALSE;
  UINT32 Marker = ResultWordRead(UPGRADE_MARKER_WORD);
  // Any other marker value, including the cleared one, means no upgrade has ended, so the reset is
  // due.
  return Marker != UPGRADE_MARKER_SUCCEEDED && Marker != UPGRADE_MARKER_FAILED;
}

VOID BackupUpgradeCheck(BOOLEAN FpgaReady, INT32 FileKind, INT32 Descriptor) {
  if (FpgaReady && BackupUpgradeDue()) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\n upgrade bkp !\n", 0, 0);
    // The marker is set to failed before the reset, so on the next boot BackupUpgradeDue returns
    // FALSE and the reset is not repeated.
    ResultWordWrite(UPGRADE_MARKER_WORD, UPGRADE_MARKER_FAILED);
    ResultWordWrite(UPGRADE_BOOT_COUNT_WORD, 1);
    if (Descriptor >= 0 && FileClose(FileKind, Descriptor) != 0) DebugPrint(DEBUG_ERROR, "close File failed!\n");
    ResetBoard();
  }
  // After the reset the count word holds 1, so the next boot stores 2.
  UINT32 Boots = ResultWordRead(UPGRADE_BOOT_COUNT_WORD) + 1;
  ResultWordWrite(UPGRADE_BOOT_COUNT_WORD, Boots);
  // Once the count passes UPGRADE_MARKER_BOOTS, the cleared marker is neither succeeded nor
  // failed, so a later backup boot makes the reset due again.
  if (Boots > UPGRADE_MARKER_BOOTS) ResultWordWrite(UPGRADE_MARKER_WORD, UPGRADE_MARKER_CLEARED);
}
