// StartOsImage: the end of the firmware's life on a successful boot. The
// Ethernet controller stops, the second-stage boot ROM's boot count is
// cleared unless its marker says otherwise, the processor is shut down
// (CPU library), the board quiesced, and the image entered.
#include <Library/BoardBindingLib.h>
#include <Library/BootupCCLib.h>
#include <Library/CpuLib.h>
#include <Library/DebugLib.h>

#include "boot/BootFlow.h"
#include "package/ResultWords.h"

#define GE_TX_RX_ENABLE_REGISTER 0x30000044u
#define GE_TX_RX_ENABLE_BITS 0x6u  // bit 1 transmit, bit 2 receive

// The board's quiescing writes just before the branch, in this order.
typedef struct {
  UINT32 ulAddress;
  UINT32 ulValue;
  BOOLEAN bSetBits;  // OR Value into the register instead of writing it
} QUIESCE_WRITE;

static CONST QUIESCE_WRITE mQuiesceWrites[] = {
    {0x20000068u, 0xFFFFFFFFu, FALSE},
    {0x20000070u, 0x8000u, FALSE},
    {0x2000006Cu, 0x1u, TRUE},
    {0x2000C008u, 0u, FALSE},
    {0x2000CC00u, 0u, FALSE},
};

static VOID QuiesceBoard(VOID) {
  for (UINTN Index = 0; Index < sizeof(mQuiesceWrites) / sizeof(mQuiesceWrites[0]); Index++) {
    CONST QUIESCE_WRITE *Write = &mQuiesceWrites[Index];
    UINT32 Value = Write->bSetBits ? (MmioRead32(Write->ulAddress) | Write->ulValue) : Write->ulValue;
    MmioWrite32(Write->ulAddress, Value);
  }
}

EFI_STATUS StartOsImage(UINT32 EntryAddress) {
  DebugPrint(DEBUG_ERROR, "Closing GE Tx/Rx..................................done\n");
  MmioWrite32(GE_TX_RX_ENABLE_REGISTER, MmioRead32(GE_TX_RX_ENABLE_REGISTER) & ~GE_TX_RX_ENABLE_BITS);

  if (ResultWordRead(BOOT_ROM_COUNT_ENABLE_WORD) != BOOT_ROM_COUNT_ENABLED) {
    DebugPrint(DEBUG_ERROR, "Count is setted to 0 in L2 bootrom................failed\n");
    ResultWordWrite(BOOT_ROM_COUNT_WORD, 0);
  }
  DebugPrint(DEBUG_ERROR, "Starting OS Image.................................begin\n");

  CpuStartImage(EntryAddress, 0, QuiesceBoard);
  return EFI_LOAD_ERROR;
}
