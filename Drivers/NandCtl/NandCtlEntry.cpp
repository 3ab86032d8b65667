// NandCtl's image entry and start-up: reset the chip, identify it, describe
// it, install the NAND and NAND page device protocols.
#include <Library/DebugLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NandCtl.h"

// The single live instance; NandDevice and every protocol routine reach the device record only
// through it, so the entry point sets it before InitializeFlash installs protocols that may be
// called at once.
NANDCTL_INSTANCE *mNandCtl = NULL;

// Copied whole by AllocateCopyPool at entry; the entry then fills stFlash from
// gNandFlashProtocolTemplate and sets ImageHandle, and InitializeFlash fills pstDevice and
// stPageDevice.
static CONST NANDCTL_INSTANCE mNandCtlTemplate = {
    NANDCTL_SIGNATURE,
    NULL,  // ImageHandle
    NULL,  // pstDevice
    {NULL, NULL, NULL, NULL, NULL, NULL},  // stFlash, from gNandFlashProtocolTemplate
    {},    // stPageDevice, described at start-up
};

// NULL with no instance, with a wrong signature, or while pstDevice is NULL (before
// InitializeFlash succeeds or after a failed start), so callers test it before any field access.
NAND_DEVICE_RECORD *NandDevice(VOID) {
  if (mNandCtl == NULL || mNandCtl->Signature != NANDCTL_SIGNATURE) return NULL;
  return mNandCtl->pstDevice;
}

// Clears the pointer after freeing, so the pstDevice != NULL test at the start of InitializeFlash
// does not take a freed record for a started chip.
static VOID DropDeviceRecord(NANDCTL_INSTANCE *Instance) {
  gBS->FreePool(Instance->pstDevice);
  Instance->pstDevice = NULL;
}

// Resets the chip and notes from the status it reports whether its
// write-protect line is asserted.
static INT32 ResetChip(NAND_DEVICE_RECORD *Device) {
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_RESET);
  MmioWrite32(NANDC_OPERATION, NANDC_OP_RESET);
  INT32 Result = NANDC_WaitOpDone();
  if (Result == NAND_RESULT_SUCCESS) {
    // A clear write-enable bit is recorded as ulWriteProtected = 1; the field is left at its
    // zeroed value when the reset times out.
    Device->ulWriteProtected = (MmioRead32(NANDC_STATUS) & NANDC_STATUS_CHIP_WRITE_ENABLED) == 0 ? 1 : 0;
  }
  return Result;
}

// Four ID bytes are read at address 0 into the controller buffer, copied to a pool block and then
// into Id; on any failure Id is left unwritten and the pool block is freed.
static EFI_STATUS ReadChipId(UINT8 Id[4]) {
  UINT8 *IdBytes = NULL;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, 4, (VOID **)&IdBytes);
  if (EFI_ERROR(Status) || IdBytes == NULL) return EFI_OUT_OF_RESOURCES;
  // The page size is not known yet, so the read always runs in 2K mode.
  MmioWrite32(NANDC_MODE, NANDC_MODE_2K);
  MmioWrite32(NANDC_ADDR_LOW, 0);
  MmioWrite32(NANDC_ADDR_HIGH, 0);
  MmioWrite32(NANDC_LENGTH, 4);
  MmioWrite32(NANDC_COMMAND, NANDC_CMD_READ_ID);
  MmioWrite32(NANDC_OPERATION, NANDC_OP_READ_ID);
  if (NANDC_WaitOpDone() != NAND_RESULT_SUCCESS) {
    gBS->FreePool(IdBytes);
    return EFI_TIMEOUT;
  }
  NANDC_CopyFromBuffer(0, IdBytes, 4);
  gBS->CopyMem(Id, IdBytes, 4);
  gBS->FreePool(IdBytes);
  return EFI_SUCCESS;
}

// Both protocols go on one new handle (Handle starts NULL); if the page device install fails, the
// flash protocol is removed again so that the caller sees an error with nothing installed.
static EFI_STATUS InstallProtocols(NANDCTL_INSTANCE *Instance, BOOLEAN WithPageDevice) {
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&Handle, &gNandFlashProtocolGuid, EFI_NATIVE_INTERFACE, &Instance->stFlash);
  if (!EFI_ERROR(Status) && WithPageDevice) {
    Status = gBS->InstallProtocolInterface(&Handle, &gNandPageDeviceProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &Instance->stPageDevice);
    if (EFI_ERROR(Status)) gBS->UninstallProtocolInterface(Handle, &gNandFlashProtocolGuid, &Instance->stFlash);
  }
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "[InitializeFlash:]InstallMultipleProtocolInterfaces Error !\n");
  return Status;
}

// A second call returns success without touching the chip; otherwise the record is allocated, the
// chip reset and identified, and any failure frees the record again at the end.
EFI_STATUS InitializeFlash(NANDCTL_INSTANCE *Instance) {
  if (Instance->pstDevice != NULL) {
    DebugPrint(DEBUG_ERROR, "NANDFlash has been inited!\n");
    return EFI_SUCCESS;
  }
  NAND_DEVICE_RECORD *Device = NULL;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, sizeof(NAND_DEVICE_RECORD), (VOID **)&Device);
  if (EFI_ERROR(Status) || Device == NULL) return EFI_OUT_OF_RESOURCES;
  // Zeroing leaves every field that NandDecodeGeometry does not set at 0, which NandDescribeDevice
  // relies on when ulBlockSize stays 0.
  gBS->SetMem(Device, sizeof(NAND_DEVICE_RECORD), 0);
  Instance->pstDevice = Device;
  // Only bit 0 of the control register is cleared; the other bits are written back as read.
  MmioWrite32(NANDC_CONTROL, MmioRead32(NANDC_CONTROL) & ~0x1u);
  Device->ulBuffer = NANDC_BUFFER_BASE;
  Device->ulFixed48 = 48;

  UINT8 Id[4];
  if (ResetChip(Device) != NAND_RESULT_SUCCESS) {
    Status = EFI_TIMEOUT;
  } else {
    Status = ReadChipId(Id);
    // A nonzero result from NandDecodeGeometry means the ID is not one it can describe, reported
    // as EFI_UNSUPPORTED.
    if (!EFI_ERROR(Status) && NandDecodeGeometry(Id, Device) != 0) Status = EFI_UNSUPPORTED;
  }
  if (!EFI_ERROR(Status)) {
    DebugPrint(DEBUG_INFO, "page_size = 0x%x\n", Device->ulPageSize);
    NandDescribeDevice(Device, &Instance->stPageDevice);
    // A rejected description still lets the flash protocol be installed; only the page device
    // protocol is withheld.
    BOOLEAN Registered = NandRegisterDevice(&Instance->stPageDevice) == 0;
    if (!Registered) DebugPrint(DEBUG_ERROR, "Init devic para error!\n");
    Status = InstallProtocols(Instance, Registered);
  }
  if (EFI_ERROR(Status)) DropDeviceRecord(Instance);
  return Status;
}

extern "C" EFI_STATUS EFIAPI NandCtlEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  // AllocateCopyPool returns a pool copy of the template, so each load gets its own instance.
  NANDCTL_INSTANCE *Instance = (NANDCTL_INSTANCE *)AllocateCopyPool(sizeof(NANDCTL_INSTANCE), &mNandCtlTemplate);
  if (Instance == NULL) {
    UefiLibDestructor(ImageHandle, SystemTable);
    return EFI_OUT_OF_RESOURCES;
  }
  gBS->CopyMem(&Instance->stFlash, (VOID *)&gNandFlashProtocolTemplate, sizeof(NAND_FLASH_PROTOCOL));
  Instance->ImageHandle = ImageHandle;
  // A failed load leaves whatever an earlier load set up alone.
  NANDCTL_INSTANCE *Previous = mNandCtl;
  mNandCtl = Instance;

  // On success the instance stays in pool and in mNandCtl for the image's life.
  EFI_STATUS Status = InitializeFlash(Instance);
  if (EFI_ERROR(Status)) {
    // The firmware core unloads the image on an error result; nothing of
    // this load may stay behind.
    mNandCtl = Previous;
    gBS->FreePool(Instance);
    UefiLibDestructor(ImageHandle, SystemTable);
  }
  return Status;
}
