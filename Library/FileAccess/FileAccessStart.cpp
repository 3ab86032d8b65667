/*
 * Starts the file access layer. It needs the state record to exist, then creates the mfs device
 * and adds each board file device to the I/O system. Only after that does it install the tffs
 * driver protocol. The first failing step stops the start, and its status is returned.
 */
#include <Library/FileAccessLib.h>

#include <Library/DebugLib.h>
#include <Library/IoSystemLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BoardFileDevice.h>

#include "FileAccessState.h"
#include "MfsDriver.h"
#include "TffsProtocol.h"

// Adds every file device the board publishes.
static EFI_STATUS FileAccessAddBoardDevices(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  // Finding no board file devices is not an error: the layer starts with the mfs device alone.
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gBoardFileDeviceProtocolGuid, NULL, &Count, &Handles))) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // The loop stops at the first device that cannot be fetched, installed or added; devices added
  // before it stay added.
  for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
    BOARD_FILE_DEVICE_PROTOCOL *Device = NULL;
    Status = gBS->HandleProtocol(Handles[Index], &gBoardFileDeviceProtocolGuid, (VOID **)&Device);
    if (EFI_ERROR(Status)) break;
    INT32 DrvNum = IosDrvInstall(Device->pDriver);
    if (DrvNum < 0 || IosDevAdd(Device->pDevice, Device->szDeviceName, DrvNum) != 0) {
      DebugPrint(DEBUG_ERROR, "cannot add the file device %a\n", Device->szDeviceName);
      Status = EFI_DEVICE_ERROR;
    }
  }
  // Reached on every path after a successful LocateHandleBuffer, so the handle buffer is always
  // freed.
  gBS->FreePool(Handles);
  return Status;
}

EFI_STATUS FileAccessStart(EFI_HANDLE *Handle) {
  if (FileAccessState() == NULL) return EFI_NOT_STARTED;
  if (MfsDevCreate(MFS_DEVICE_NAME) != 0) return EFI_DEVICE_ERROR;
  EFI_STATUS Status = FileAccessAddBoardDevices();
  if (EFI_ERROR(Status)) return Status;
  return TffsDriverProtocolInstall(Handle);
}
