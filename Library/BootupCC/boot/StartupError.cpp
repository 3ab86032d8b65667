/*
 * Keeps the startup error texts and stores an error code in the search array's slot bytes, picked
 * by the boot attempt number from the shared area.
 */
#include "boot/StartupError.h"

#include <Records/SharedArea.h>

#include "boot/SearchArray.h"
#include "boot/SharedArea.h"

// Three attempts per slot, three slots.
#define ATTEMPTS_PER_SLOT 3u
#define LAST_COUNTED_ATTEMPT (ATTEMPTS_PER_SLOT * SEARCH_ARRAY_SLOTS)

CONST CHAR8 *CONST gStartupErrorText[STARTUP_ERROR_COUNT] = {
    "The board start normally.\n",
    "Reading FLASH description error.\n",
    "Startup error record buffer full.\n",
    "The packer length check error.\n",
    "The packer open error.\n",
    "The packer CRC check error.\n",
    "The packer BIN id error.\n",
    "The packer BIN CRC error.\n",
    "Update the extbios error.\n",
    "Update the basebios error.\n",
    "The rps file check error.\n",
    "The rps file uncompress error.\n",
    "The 150e logic load error.\n",
    "The FPGA logic load error.\n",
    "The CPLD logic load error.\n",
    "Max error number.\n",
};

VOID RecordStartupError(UINT32 Code) {
  UINT32 Attempt = SharedAreaReadBootAttempt();
  if (Attempt < 1 || Attempt > LAST_COUNTED_ATTEMPT) return;
  UINT8 *Slot = SearchArraySlot((Attempt - 1) / ATTEMPTS_PER_SLOT);
  if (Slot == NULL) return;
  // Attempts fill each slot's last three bytes backwards: attempt 1 writes byte 63 of slot 0,
  // attempt 3 byte 61, and attempt 4 byte 63 of slot 1.
  Slot[SEARCH_ARRAY_SLOT_SIZE - 1 - (Attempt - 1) % ATTEMPTS_PER_SLOT] = (UINT8)Code;
}
