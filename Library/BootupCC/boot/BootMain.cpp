// BootMain: the order of the boot sources. Each source fills the working
// set of the boot record and ends in bootFromHd; a source that fails only
// logs and falls through to the next. Returns only when none booted.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>
#include <Records/BootFlashMap.h>

#include <Records/SharedArea.h>

#include "boot/BootFlow.h"
#include "boot/SearchArray.h"
#include "package/BoardId.h"
#include "records/BootLog.h"
#include "records/FlashRec.h"
#include "records/FlashRecFields.h"
#include "records/PostMessages.h"

#define VERSION_BACK_LAST_SIGNAL 3u

static UINT32 ReadTestBootWord(VOID) {
  CONST UINT8 *Word = (CONST UINT8 *)PhysMemMap(FLASH_MAPPED_BASE + TEST_BOOT_WORD_OFFSET, 4);
  if (Word == NULL) return 0xFFFFFFFFu;
  return (UINT32)Word[0] | ((UINT32)Word[1] << 8) | ((UINT32)Word[2] << 16) | ((UINT32)Word[3] << 24);
}

// With the version-back signal set, every boot is counted and the working
// set retried first; signal 0 forgets the packages that failed before.
static VOID RetryWorkingSetWhenCounting(VOID) {
  FlashRec Record;
  if (FlashRecGet(&Record) != 0) return;
  DebugPrint(DEBUG_INFO, "sFlashRec.ulStartupFailVersionBackSignal = %x\n", Record.ulStartupFailVersionBackSignal);
  DebugPrint(DEBUG_INFO, "sFlashRec.ulStartupFailVersionBackCount = %x\n", Record.ulStartupFailVersionBackCount);
  if (Record.ulStartupFailVersionBackSignal == 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "The Search Array Clear!\n", 0, 0);
    SearchArrayClear();
  } else if (Record.ulStartupFailVersionBackSignal <= VERSION_BACK_LAST_SIGNAL) {
    Record.ulStartupFailVersionBackCount++;
    DebugPrint(DEBUG_INFO, "sFlashRec.ulStartupFailVersionBackCount = %x\n", Record.ulStartupFailVersionBackCount);
    if (FlashRecPut(&Record) == 0) {
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "The backcout is %d !\n",
               Record.ulStartupFailVersionBackCount, 0);
    }
    if (bootFromHd() == -1) {
      BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Boot bcf..........................................failed\n",
               0, 0);
    }
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Backcout is %d !\n", Record.ulStartupFailVersionBackCount, 0);
}

// When bcf.txt did not update the record, the working set is emptied (a
// first configuration stores the default record). A flash that could not
// be read is never overwritten.
static VOID EmptyWorkingSetUnlessBcfApplied(VOID) {
  if (gBcfPending != 1) return;
  FlashRec Record;
  INT32 Got = FlashRecGet(&Record);
  if (!FlashRecMayStore(Got)) return;
  if (Got == 0) InternalSetMem(&Record.stWorkingBootFile, sizeof(Record.stWorkingBootFile), 0);
  if (FlashRecPut(&Record) != 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Write Flash Error\n", 0, 0);
  }
}

static VOID BootFromCard(VOID) {
  if (SavePostMessages() != 0) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "The post.txt save err!\n", 0, 0);
  }
  RetryWorkingSetWhenCounting();
  gBcfPending = 1;
  BootFromBcf(BOOT_CONFIG_FILE);
  EmptyWorkingSetUnlessBcfApplied();
  if (bootFromHd() == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Boot bcf..........................................failed\n",
             0, 0);
  }
}

static VOID MarkAllSourcesFailed(VOID) {
  FlashRecResetBackCount();
  LedShowReason(LED_REASON_ALL_SOURCES_FAILED);
  SearchArrayClear();
  if (ReadBoardId() != BOARD_ID_1452) return;
  UINT8 *Mark = (UINT8 *)PhysMemMap(ALL_FAILED_MARK_ADDRESS, 8);
  if (Mark == NULL) return;
  InternalSetMem(Mark, 8, 0);
  UINT32 Value = ALL_FAILED_MARK;
  InternalCopyMem(Mark, &Value, sizeof(Value));
}

INT32 BootMain(VOID) {
  SharedAreaInit(SHARED_AREA_TOP);
  LedShowReason(LED_REASON_BOOTING);
  DebugPrint(DEBUG_INFO, "APPLICATION_INFO_ADRS = %x\n", APPLICATION_INFO_ADRS);
  DebugPrint(DEBUG_INFO, "FLASHDESC_ADDR = %x\n", FLASHDESC_ADDR);
  DebugPrint(DEBUG_INFO, "FLASHDESC_BACK_ADDR = %x\n", FLASHDESC_BACK_ADDR);
  DumpSavedRegisters();

  if (ReadTestBootWord() == TEST_MODE_MAGIC) {
    BootFromMfs();
    FlashRecResetBackCount();
    return -1;
  }
  if (gCfcardUnusable == 0) BootFromCard();
  if (BootFromFlashDesc() != -1 && bootFromHd() == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Boot Flash dsc....................................failed\n",
             0, 0);
  }
  if (SearchBoot("ofs1:") != -1 && bootFromHd() == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Boot flash........................................failed\n",
             0, 0);
  }
  if (gCfcardUnusable == 0 && SearchBoot("cfcard:") != -1 && bootFromHd() == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Boot cfcard........................................failed\n",
             0, 0);
  }
  MarkAllSourcesFailed();
  return -1;
}
