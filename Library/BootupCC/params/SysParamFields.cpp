// The settings other code reads from the area, and the board address.
#include <Library/BoardBindingLib.h>

#include "params/BootLine.h"
#include "params/SysParam.h"

UINT32 Drv_GetNeId(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State == NULL) return SP_DEFAULT_NE_ID;
  CONST SYS_PARAM_DESC *Desc = &State->Drv_spSysParam;
  // The hardware register takes precedence over the record's pair.
  if (Desc->ulNeIdFromHardware == 1) return MmioRead32(Desc->ulNeIdRegister) & Desc->ulNeIdMask;
  // The record value is used only when its tag word matches. Otherwise, or with no record, the
  // default is returned.
  if (State->pucRecord != NULL && SysParamWord(State->pucRecord, SP_OFF_NE_ID) == SP_TAG_NE_ID) {
    return SysParamWord(State->pucRecord, SP_OFF_NE_ID + 4);
  }
  return SP_DEFAULT_NE_ID;
}

UINT32 Drv_GetSubnetMask(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  if (State != NULL && State->pucRecord != NULL && SysParamWord(State->pucRecord, SP_OFF_MASK) == SP_TAG_MASK) {
    return SysParamWord(State->pucRecord, SP_OFF_MASK + 4);
  }
  return SP_DEFAULT_MASK;
}

CONST CHAR8 *Drv_GetBootLine(VOID) { return BootLineGet(); }

// This adds rather than ORs. For example, NE ID 0x12345 keeps 0x2345, which is added to the
// prefix.
UINT32 SysParamDerivedAddress(VOID) { return SP_MANAGEMENT_PREFIX + (Drv_GetNeId() & 0xFFFFu); }

INT32 Drv_BuildBootLine(UINT32 Address) { return BootLineRefresh(Address); }

INT32 Drv_SetNeIp(UINT32 Address) {
  SYS_PARAM_STATE *State = SysParamState();
  // bUp is set only by a successful Drv_InitSysParam, so pucRecord is non-NULL past this point.
  if (Address == 0xFFFFFFFFu || State == NULL || !State->bUp) return -1;
  UINT8 *Record = State->pucRecord;
  // Address 0 selects the derived address, stored under its own tag.
  UINT32 Tag = Address == 0 ? SP_TAG_ADDRESS_DERIVED : SP_TAG_ADDRESS_SET;
  UINT32 Value = Address == 0 ? SysParamDerivedAddress() : Address;
  // A pair that is already equal returns 0 without rebuilding or saving.
  if (SysParamWord(Record, SP_OFF_ADDRESS) == Tag && SysParamWord(Record, SP_OFF_ADDRESS + 4) == Value) return 0;

  SysParamSetPair(Record, SP_OFF_ADDRESS, Tag, Value);
  // A line that cannot take the address keeps its old form; the address
  // itself is still saved.
  if (State->Drv_spSysParam.ulFixedBootLine != 1) Drv_BuildBootLine(Value);
  // BootLineRefresh updates the checksum only when it succeeds, so this line covers the new
  // address pair when the rebuild is skipped or fails.
  SysParamUpdateChecksum(Record);
  return Drv_SaveSysParam();
}
