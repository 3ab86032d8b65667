// The startup configuration block. The globals keep their fixed names
// (other code and tools read them) and start with their shipped values;
// StartupConfigInit sets those values again at every image entry, so a
// driver loaded again starts as a freshly loaded image does.
#include <Library/BootupCCLib.h>

#define SHIPPED_BOOT_DEBUG_MASK 0xFFFFu
#define SHIPPED_BIOS_LOG_MODE 2u
#define SHIPPED_RPS_FILE_ID 3u
#define SHIPPED_BOARD_TYPE_FILE_ID 1u
#define SHIPPED_LOGIC_FILE_IDS {0x10000007u, 0x1100000Cu, 0x1000000Au}
#define SHIPPED_BOARD_FPGA_FILE_ID 0xFFFFFFFFu

UINT32 gBootDebugMask = SHIPPED_BOOT_DEBUG_MASK;
UINT32 gBiosLogMode = SHIPPED_BIOS_LOG_MODE;
UINT32 gCfcardUnusable = 0;
UINT32 gSkipTestNetConfig = 0;
UINT32 gSkipBootFlow = 0;

UINT32 gRpsFileId = SHIPPED_RPS_FILE_ID;
UINT32 gBoardTypeFileId = SHIPPED_BOARD_TYPE_FILE_ID;
UINT32 gLogicFileIds[3] = SHIPPED_LOGIC_FILE_IDS;
UINT32 gBoardFpgaFileId = SHIPPED_BOARD_FPGA_FILE_ID;

UINT32 gHidPackageIndex = 0;
CONST CHAR8 *gSelectedPackage = NULL;
UINT32 gBcfPending = 0;

VOID StartupConfigInit(VOID) {
  static CONST UINT32 LogicFileIds[3] = SHIPPED_LOGIC_FILE_IDS;
  gBootDebugMask = SHIPPED_BOOT_DEBUG_MASK;
  gBiosLogMode = SHIPPED_BIOS_LOG_MODE;
  gCfcardUnusable = 0;
  gSkipTestNetConfig = 0;
  gSkipBootFlow = 0;

  gRpsFileId = SHIPPED_RPS_FILE_ID;
  gBoardTypeFileId = SHIPPED_BOARD_TYPE_FILE_ID;
  for (UINTN Index = 0; Index < 3; Index++) gLogicFileIds[Index] = LogicFileIds[Index];
  gBoardFpgaFileId = SHIPPED_BOARD_FPGA_FILE_ID;

  gHidPackageIndex = 0;
  gSelectedPackage = NULL;
  gBcfPending = 0;
}
