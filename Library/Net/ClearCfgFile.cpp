// ClearCfgFile: the saved configurations (".cfg", ".ZIP") go before a
// software list is installed, on the card and on ofs1.
#include <Library/BootupCCLib.h>
#include <Library/NetLib.h>

typedef struct {
  BOOLEAN bCard;
  CONST CHAR8 *szSuffix;
  UINT32 ulCode;  // ORed into the failing step's status
} CLEAR_STEP;

static CONST CLEAR_STEP mClearSteps[] = {
    {TRUE, ".cfg", 0x0A000000u},
    {TRUE, ".ZIP", 0x0B000000u},
    {FALSE, ".cfg", 0x0C000000u},
    {FALSE, ".ZIP", 0x0D000000u},
};

UINT32 ClearCfgFile(VOID) {
  for (UINT32 Index = 0; Index < ARRAY_SIZE(mClearSteps); Index++) {
    CONST CLEAR_STEP *Step = &mClearSteps[Index];
    INT32 Result;
    if (Step->bCard) {
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\n dwDelCfcardFile %a \n", Step->szSuffix, 0);
      Result = DeleteKvfsFilesBySuffix("cfcard:", Step->szSuffix);
      if (Result != 0) BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "dwDelCfcardFile %a failed!\n", Step->szSuffix, 0);
    } else {
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\n dwDelOfsFile %a \n", Step->szSuffix, 0);
      Result = DeleteTffsFilesBySuffix("ofs1:", Step->szSuffix);
      if (Result != 0) BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "dwDelOfsFile %a failed!\n", Step->szSuffix, 0);
    }
    if (Result != 0) return (UINT32)Result | Step->ulCode;
  }
  return 0;
}
