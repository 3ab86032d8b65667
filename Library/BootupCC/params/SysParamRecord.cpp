// The record's words, tags and checksum, and the module's state pointer.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "params/SysParam.h"

// The module's one current state. SysParamStateCreate and SysParamStateSelect replace it, and
// SysParamState and SysParamRecord read it.
static SYS_PARAM_STATE *mSysParam = NULL;

SYS_PARAM_STATE *SysParamState(VOID) { return mSysParam; }

VOID SysParamStateSelect(SYS_PARAM_STATE *State) { mSysParam = State; }

SYS_PARAM_STATE *SysParamStateCreate(VOID) {
  SYS_PARAM_STATE *State = NULL;
  // If allocation fails, this returns NULL and mSysParam is left unchanged. On success the zeroed
  // state becomes current, so bUp starts FALSE and SysParamRecord returns NULL until bUp is set
  // elsewhere.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(SYS_PARAM_STATE), (VOID **)&State)) ||
      State == NULL) {
    return NULL;
  }
  InternalSetMem(State, sizeof(SYS_PARAM_STATE), 0);
  mSysParam = State;
  return State;
}

// Little-endian: the bytes 01 02 03 04 at Offset give 0x04030201. It reads Offset..Offset+3, and
// keeping those in range is the caller's job.
UINT32 SysParamWord(CONST UINT8 *Record, UINT32 Offset) {
  return (UINT32)Record[Offset] | ((UINT32)Record[Offset + 1] << 8) | ((UINT32)Record[Offset + 2] << 16) |
         ((UINT32)Record[Offset + 3] << 24);
}

VOID SysParamSetWord(UINT8 *Record, UINT32 Offset, UINT32 Value) {
  // Inverse of SysParamWord: 0x04030201 is stored as 01 02 03 04.
  for (UINT32 Index = 0; Index < 4; Index++) Record[Offset + Index] = (UINT8)(Value >> (8 * Index));
}

VOID SysParamSetPair(UINT8 *Record, UINT32 Offset, UINT32 Tag, UINT32 Value) {
  SysParamSetWord(Record, Offset, Tag);
  SysParamSetWord(Record, Offset + 4, Value);
}

// Adds the little-endian words, wrapping modulo 2^32. Any 1 to 3 trailing bytes are folded
// big-endian into one extra addend, so the tail bytes AB CD add 0xABCD.
UINT32 SysParamSum(CONST UINT8 *Data, UINT32 Length) {
  UINT32 Sum = 0;
  UINT32 Words = Length / 4;
  for (UINT32 Index = 0; Index < Words; Index++) Sum += SysParamWord(Data, Index * 4);
  UINT32 Tail = 0;
  for (UINT32 Index = Words * 4; Index < Length; Index++) Tail = (Tail << 8) | Data[Index];
  return Sum + Tail;
}

VOID SysParamUpdateChecksum(UINT8 *Record) {
  SysParamSetWord(Record, SP_OFF_CHECKSUM, SysParamSum(Record + SP_CHECKSUM_FROM, SP_CHECKSUM_LENGTH));
}

// A record counts as valid only if both the tag and the stored checksum match. The sum covers
// SP_CHECKSUM_LENGTH bytes starting at SP_CHECKSUM_FROM.
BOOLEAN SysParamValid(CONST UINT8 *Record) {
  return SysParamWord(Record, SP_OFF_TAG) == SP_TAG_RECORD &&
         SysParamWord(Record, SP_OFF_CHECKSUM) == SysParamSum(Record + SP_CHECKSUM_FROM, SP_CHECKSUM_LENGTH);
}

// Gives NULL when there is no state or bUp is FALSE, so a record cannot be reached before it is
// up.
UINT8 *SysParamRecord(VOID) {
  SYS_PARAM_STATE *State = SysParamState();
  return (State != NULL && State->bUp) ? State->pucRecord : NULL;
}
