// Drv_SetSysParamDefault: the record's tagged defaults, a fresh password
// hash with a new salt, then a save.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

#include "params/BootLine.h"
#include "params/PasswordHash.h"
#include "params/SysParam.h"

// The value of the TENS pair.
#define SP_DEFAULT_TENS 9u
// The value of the SBMT pair.
#define SP_DEFAULT_SBMT 1990u
#define SP_WORD_ALL_ONES 0xFFFFFFFFu

static CONST UINT8 mDefaultMac[6] = {0x08, 0x00, 0x3E, 0x09, 0xFF, 0xFE};

// Every entry of the table gets the same default address.
static VOID SetDefaultMacTable(UINT8 *Record) {
  for (UINT32 Entry = 0; Entry < SP_MAC_ENTRIES; Entry++) {
    UINT8 *Mac = Record + SP_OFF_MAC_TABLE + Entry * SP_MAC_ENTRY_SIZE;
    InternalCopyMem(Mac, mDefaultMac, sizeof(mDefaultMac));
    SysParamSetWord(Mac, 8, SP_WORD_ALL_ONES);  // bytes 6 and 7 keep what they held
  }
}

static VOID SetDefaultPassword(UINT8 *Record) {
  // The first tag is set before the user and hash fields are filled, and the second tag after
  // them.
  SysParamSetWord(Record, SP_OFF_PASS_TAG1, SP_TAG_PASSWORD);
  InternalSetMem(Record + SP_OFF_USER, SP_USER_SIZE, 0);
  InternalCopyMem(Record + SP_OFF_USER, SYS_PARAM_DEFAULT_USER, sizeof(SYS_PARAM_DEFAULT_USER) - 1);
  CHAR8 *Hash = (CHAR8 *)(Record + SP_OFF_PASS_HASH);
  CHAR8 *Salt = (CHAR8 *)(Record + SP_OFF_SALT);
  INT32 Result = CreatePasswordHash((CONST UINT8 *)SYS_PARAM_DEFAULT_PASSWORD, sizeof(SYS_PARAM_DEFAULT_PASSWORD) - 1,
                                    Salt, SP_SALT_SIZE, Hash, SP_PASS_HASH_SIZE, SYS_PARAM_HASH_ROUNDS);
  // A failed hash is only logged. The second tag is still written below.
  if (Result != 0) DebugPrint(DEBUG_ERROR, "CreatePasswordHash failed (%d)\n", Result);
  Hash[SP_PASS_HASH_SIZE - 1] = '\0';
  SysParamSetWord(Record, SP_OFF_PASS_TAG2, SP_TAG_PASSWORD);
}

INT32 Drv_SetSysParamDefault(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State == NULL || State->pucRecord == NULL) return -1;
  UINT8 *Record = State->pucRecord;
  UINT32 Prefix = SP_MANAGEMENT_PREFIX;
  // When the NE ID comes from hardware, Drv_GetNeId reads the register through the descriptor's
  // mask.
  BOOLEAN NeIdFromHardware = State->Drv_spSysParam.ulNeIdFromHardware == 1;

  // A count of 1 places this record below any copy with a higher count when ReconcileWithBackup
  // compares the two copies.
  SysParamSetWord(Record, SP_OFF_WRITE_COUNT, 1);
  SysParamSetWord(Record, SP_OFF_WORD8, SP_WORD_ALL_ONES);
  SysParamSetWord(Record, SP_OFF_TAG, SP_TAG_RECORD);
  SysParamSetPair(Record, SP_OFF_NE_ID, SP_TAG_NE_ID, NeIdFromHardware ? Drv_GetNeId() : SP_DEFAULT_NE_ID);
  // The address pair is written with tag 0 and the prefix ORed with the default NE ID.
  SysParamSetPair(Record, SP_OFF_ADDRESS, 0, Prefix | SP_DEFAULT_NE_ID);
  SysParamSetPair(Record, SP_OFF_MASK, SP_TAG_MASK, SP_DEFAULT_MASK);
  SysParamSetPair(Record, SP_OFF_TENS, SP_TAG_TENS, SP_DEFAULT_TENS);
  SysParamSetPair(Record, SP_OFF_GATEWAY, SP_TAG_GATEWAY, 0);
  InternalSetMem(Record + SP_OFF_RESERVED1, SP_OFF_WORD568 - SP_OFF_RESERVED1, 0);
  SysParamSetWord(Record, SP_OFF_WORD568, SP_WORD_ALL_ONES);
  SysParamSetPair(Record, SP_OFF_PIBD, SP_TAG_PIBD, Prefix | 0x0101u);
  SysParamSetPair(Record, SP_OFF_DIDN, SP_TAG_DIDN, 0);
  SysParamSetPair(Record, SP_OFF_DITR, SP_TAG_DITR, Prefix | 0x0001u);
  SysParamSetPair(Record, SP_OFF_PTVD, SP_TAG_PTVD, 0);
  SetDefaultMacTable(Record);
  SysParamSetPair(Record, SP_OFF_SBMT, SP_TAG_SBMT, SP_DEFAULT_SBMT);
  SysParamSetPair(Record, SP_OFF_UBOD, SP_TAG_UBOD, 0);
  // BootLineRefresh takes the stored line only when this word equals SP_TAG_BOOT_LINE; otherwise
  // it parses State->szDefaultBootLine. The NE ID pair set above must already be in place, because
  // SysParamDerivedAddress reads it through Drv_GetNeId.
  SysParamSetWord(Record, SP_OFF_BOOT_LINE_TAG, SP_TAG_BOOT_LINE_UNSET);
  INT32 Result = Drv_BuildBootLine(SysParamDerivedAddress());
  // A failed rebuild is only logged, and the defaults are still saved.
  if (Result != 0) DebugPrint(DEBUG_ERROR, "Drv_BuildBootLine failed (%d)\n", Result);
  // This fill runs before SetDefaultPassword and the three words below, so anything they write at
  // or past SP_OFF_RESERVED2 survives.
  InternalSetMem(Record + SP_OFF_RESERVED2, SYS_PARAM_SIZE - SP_OFF_RESERVED2, 0xFF);
  SetDefaultPassword(Record);
  SysParamSetWord(Record, SP_OFF_WORD896, 0);
  SysParamSetWord(Record, SP_OFF_WORD824, 0);
  SysParamSetWord(Record, SP_OFF_WORD760, 0);
  return Drv_SaveSysParam();
}
