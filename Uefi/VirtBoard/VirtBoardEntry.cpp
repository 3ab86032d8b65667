// VirtBoard's image entry: the instance set up, the models loaded from the
// system partition, and the board binding, flash access and board file
// device protocols installed, before any of the firmware's drivers loads.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "VirtBoard.h"

#define VIRT_PL011_BASE 0x09000000u  // the virt machine's first UART

VIRT_BOARD *mVirtBoard = NULL;

EFI_GUID gBoardBindingProtocolGuid = BOARD_BINDING_PROTOCOL_GUID;

VOID VirtReport(CONST CHAR8 *Text, EFI_STATUS Status) {
  CHAR8 Line[128];
  UINTN Length = 0;
  for (CONST CHAR8 *Prefix = "VirtBoard: "; *Prefix != 0; Prefix++) Line[Length++] = *Prefix;
  while (*Text != 0 && Length < sizeof(Line) - 16) Line[Length++] = *Text++;
  if (EFI_ERROR(Status)) {
    Line[Length++] = ' ';
    Line[Length++] = '0';
    Line[Length++] = 'x';
    // Eight hex digits, most significant first: Shift 28 takes bits 31..28, and Shift 0 takes bits
    // 3..0.
    for (INT32 Shift = 28; Shift >= 0; Shift -= 4) Line[Length++] = "0123456789ABCDEF"[((UINT32)Status >> Shift) & 0xF];
  }
  Line[Length++] = '\r';
  Line[Length++] = '\n';
  // The bytes go out one at a time through VirtMmioWrite at board address 0x20001000, not straight
  // to the PL011.
  for (UINTN Index = 0; Index < Length; Index++) VirtMmioWrite(0x20001000u, 1, (UINT8)Line[Index]);
}

EFI_STATUS VirtBoardSaveState(VOID) {
  EFI_STATUS Status = VirtFlashSave();
  if (EFI_ERROR(Status)) VirtReport("cannot save the boot flash to flash.bin", Status);
  EFI_STATUS NandStatus = VirtNandSave();
  if (EFI_ERROR(NandStatus)) VirtReport("cannot save the NAND chip to nand.bin", NandStatus);
  // Both saves are attempted even when the first one fails; if both fail, the flash error is
  // returned.
  return EFI_ERROR(Status) ? Status : NandStatus;
}

static VOID FillBinding(BOARD_BINDING_PROTOCOL *Binding) {
  Binding->Revision = BOARD_BINDING_PROTOCOL_REVISION;
  Binding->MmioRead = VirtMmioRead;
  Binding->MmioWrite = VirtMmioWrite;
  Binding->PhysMemMap = VirtPhysMemMap;
  Binding->PhysMemAddressOf = VirtPhysMemAddressOf;
  Binding->CpuSpinLoop = VirtCpuSpinLoop;
  Binding->CpuOperation = VirtCpuOperation;
  Binding->SaveState = VirtBoardSaveState;
}

extern "C" EFI_STATUS EFIAPI VirtBoardEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  // mVirtBoard must be set here, before the counter, memory and model setup below read it.
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, sizeof(VIRT_BOARD), (VOID **)&mVirtBoard);
  if (EFI_ERROR(Status)) return Status;
  // The zeroing leaves every pointer NULL and every count zero: windows start unmapped, NAND
  // blocks start erased, and ProtocolHandle starts NULL so a new handle is created.
  InternalSetMem(mVirtBoard, sizeof(VIRT_BOARD), 0);
  mVirtBoard->ulSignature = VIRT_BOARD_SIGNATURE;
  mVirtBoard->ImageHandle = ImageHandle;
  mVirtBoard->ulConsoleBase = VIRT_PL011_BASE;
  // Run before the other models, so the board's counter counts from this point.
  VirtCounterInit();
  Status = VirtMemoryInit();
  if (EFI_ERROR(Status)) return Status;

  // Without the system partition the board starts with erased flash and
  // NAND and keeps nothing.
  Status = VirtEspOpenRoot();
  // A missing system partition is only reported; the entry goes on.
  if (EFI_ERROR(Status)) VirtReport("no system partition to keep the board's state on", Status);
  Status = VirtFlashInit();
  // A failed flash or NAND load ends the entry with that status, so no protocol gets installed.
  if (EFI_ERROR(Status)) {
    VirtReport("cannot load the boot flash from flash.bin", Status);
    return Status;
  }
  Status = VirtNandLoad();
  if (EFI_ERROR(Status)) {
    VirtReport("cannot load the NAND chip from nand.bin", Status);
    return Status;
  }
  Status = VirtOfs1Init();
  // A missing ofs1 folder is only reported, like the system partition.
  if (EFI_ERROR(Status)) VirtReport("no ofs1 folder on the system partition", Status);

  FillBinding(&mVirtBoard->stBinding);
  // All three protocols go onto one handle in a single call. A NULL ends the GUID and interface
  // pairs.
  return gBS->InstallMultipleProtocolInterfaces(&mVirtBoard->ProtocolHandle, &gBoardBindingProtocolGuid,
                                                &mVirtBoard->stBinding, &gFlashAccessProtocolGuid,
                                                &mVirtBoard->stFlashAccess, &gBoardFileDeviceProtocolGuid,
                                                &mVirtBoard->stFileDevice, NULL);
}
