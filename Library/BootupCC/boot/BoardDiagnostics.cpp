// Board diagnostics that report into the boot log: the test FPGA image's
// memory test and the dump of the registers the first-stage code saved.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>

#include "package/BoardControl.h"
#include "records/BootLog.h"

#define FPGA_TEST_CASE 5u
#define FPGA_TEST_START 16u
#define FPGA_TEST_RESULT 17u
#define FPGA_TEST_DETAIL_FIRST 18u
#define FPGA_TEST_DETAIL_LAST 20u
#define FPGA_TEST_RESULT2 21u
#define FPGA_TEST_DONE 22u
#define FPGA_TEST_POLL_US 5u
// The FPGA finishes in well under a second on working hardware; a hung one
// must not hold the boot forever.
#define FPGA_TEST_LIMIT_US 10000000u

#define FPGA_TEST_LEFT_RESULT 0xBFE00004u   // left lab / right ram
#define FPGA_TEST_RIGHT_RESULT 0xBFE00008u  // right lab / left ram
#define FPGA_TEST_FAILED 1u
#define FPGA_TEST_PASSED 0u

// The store is skipped without notice if the word cannot be mapped.
static VOID StoreResult(UINT32 Address, UINT32 Value) {
  UINT32 *Word = (UINT32 *)PhysMemMap(Address, sizeof(UINT32));
  if (Word != NULL) *Word = Value;
}

static VOID LogRegister(UINT32 Register, UINT32 Value) {
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "addr:0x%x,regValue:0x%x\n", Register, Value);
}

// Waits for register 22; FALSE when the time limit passed first.
static BOOLEAN WaitForFpgaTest(VOID) {
  // The limit is checked before each 5 µs pause, so a test that is still busy after 10 s ends the
  // wait with FALSE.
  UINT64 Start = TimerReadCounter64();
  while (FpgaRegRead(FPGA_TEST_DONE) == 0) {
    if (TimerElapsedMicroseconds(Start, TimerReadCounter64()) >= FPGA_TEST_LIMIT_US) return FALSE;
    DelayMicroseconds(FPGA_TEST_POLL_US);
  }
  return TRUE;
}

VOID FpgaMemoryTest(VOID) {
  // Registers 17 through 21 are read, and their values dropped, before the start write.
  for (UINT32 Register = FPGA_TEST_RESULT; Register <= FPGA_TEST_RESULT2; Register++) FpgaRegRead(Register);
  FpgaRegWrite(FPGA_TEST_START, 1);
  // Register 5, read after the start write, picks which of the two result words receives the
  // outcome.
  BOOLEAN RightCase = FpgaRegRead(FPGA_TEST_CASE) != 0;
  UINT32 ResultWord = RightCase ? FPGA_TEST_RIGHT_RESULT : FPGA_TEST_LEFT_RESULT;
  if (!WaitForFpgaTest()) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "test fpga check timed out after %d us, case %d\n",
             FPGA_TEST_LIMIT_US, RightCase ? 1 : 0);
    // A timeout is stored as a failure in the result word, and no register detail is logged.
    StoreResult(ResultWord, FPGA_TEST_FAILED);
    return;
  }
  UINT8 Result = FpgaRegRead(FPGA_TEST_RESULT);
  UINT8 Result2 = FpgaRegRead(FPGA_TEST_RESULT2);
  // Bit 0 of either result register marks a failure. For example, 0x01 and 0x00 fail, while 0x02
  // and 0x00 pass.
  BOOLEAN Failed = ((Result | Result2) & 1u) != 0;
  if (Failed) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC,
             RightCase ? "test fpga check right lab or left ram failed,the detail is:\n"
                       : "test fpga check left lab or right ram failed,the detail is:\n",
             0, 0);
  } else {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC,
             RightCase ? "test fpga check right lab or left ram successfully,the detail is:\n"
                       : "test fpga check left lab or right ram successfully,the detail is\n",
             0, 0);
  }
  StoreResult(ResultWord, Failed ? FPGA_TEST_FAILED : FPGA_TEST_PASSED);
  // The detail is logged in register order: 17, then 18 to 20 read now, then 21 as read earlier.
  LogRegister(FPGA_TEST_RESULT, Result);
  for (UINT32 Register = FPGA_TEST_DETAIL_FIRST; Register <= FPGA_TEST_DETAIL_LAST; Register++) {
    LogRegister(Register, FpgaRegRead(Register));
  }
  LogRegister(FPGA_TEST_RESULT2, Result2);
}

// Pairs a register address with the memory address where its saved copy starts. Each group covers
// four consecutive words.
typedef struct {
  UINT32 ulFirstRegister;
  UINT32 ulSavedAt;
} SAVED_REGISTER_GROUP;

static CONST SAVED_REGISTER_GROUP mSavedRegisterGroups[] = {
    {0x180200B4u, 0xBFFFF700u},
    {0x18020420u, 0xBFFFF710u},
    {0x18020480u, 0xBFFFF720u},
};

#define SAVED_REGISTERS_PER_GROUP 4u

VOID DumpSavedRegisters(VOID) {
  for (UINT32 Index = 0; Index < SAVED_REGISTERS_PER_GROUP; Index++) {
    // Index runs in the outer loop, so the log interleaves the groups. For example, Index 2 of the
    // second group is register 0x18020428, read from 0xBFFFF718.
    for (UINT32 Group = 0; Group < ARRAY_SIZE(mSavedRegisterGroups); Group++) {
      CONST SAVED_REGISTER_GROUP *Saved = &mSavedRegisterGroups[Group];
      CONST UINT32 *Value = (CONST UINT32 *)PhysMemMap(Saved->ulSavedAt + 4 * Index, sizeof(UINT32));
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "reg 0x%x:0x%x !\n", Saved->ulFirstRegister + 4 * Index,
               Value != NULL ? *Value : 0xFFFFFFFFu);
    }
  }
}
