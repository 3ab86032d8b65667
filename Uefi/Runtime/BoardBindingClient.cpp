// The board binding of an image that is not the board: every call goes to
// the board image's binding protocol, located once at image entry (see
// ImageEntry.cpp). No call comes before the entry.
#include <Library/BoardBindingLib.h>
#include <Protocol/BoardBinding.h>
#include <Uefi/UefiSpec.h>

#include "BoardBindingClient.h"

EFI_GUID gBoardBindingProtocolGuid = BOARD_BINDING_PROTOCOL_GUID;

static BOARD_BINDING_PROTOCOL *mBoard = NULL;

EFI_STATUS BoardBindingConnect(EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = SystemTable->BootServices->LocateProtocol(&gBoardBindingProtocolGuid, NULL, (VOID **)&mBoard);
  if (EFI_ERROR(Status)) return Status;
  if (mBoard->Revision != BOARD_BINDING_PROTOCOL_REVISION) {
    mBoard = NULL;
    return EFI_INCOMPATIBLE_VERSION;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BoardSaveState(VOID) { return mBoard->SaveState(); }

UINT8 MmioRead8(UINTN Address) { return (UINT8)mBoard->MmioRead(Address, 1); }
UINT16 MmioRead16(UINTN Address) { return (UINT16)mBoard->MmioRead(Address, 2); }
UINT32 MmioRead32(UINTN Address) { return mBoard->MmioRead(Address, 4); }

UINT8 MmioWrite8(UINTN Address, UINT8 Value) {
  mBoard->MmioWrite(Address, 1, Value);
  return Value;
}

UINT16 MmioWrite16(UINTN Address, UINT16 Value) {
  mBoard->MmioWrite(Address, 2, Value);
  return Value;
}

UINT32 MmioWrite32(UINTN Address, UINT32 Value) {
  mBoard->MmioWrite(Address, 4, Value);
  return Value;
}

VOID *PhysMemMap(PHYS_ADDR Address, UINT32 Length) { return mBoard->PhysMemMap(Address, Length); }
PHYS_ADDR PhysMemAddressOf(CONST VOID *Pointer) { return mBoard->PhysMemAddressOf(Pointer); }
VOID CpuSpinLoop(UINT32 Iterations) { mBoard->CpuSpinLoop(Iterations); }

UINT32 CpuOperation(UINT32 Operation, UINT32 Value, UINT32 Argument) {
  return mBoard->CpuOperation(Operation, Value, Argument);
}
