// FpgaLoad's image entry and start-up: set up SPI controller 2, install the
// FPGA loader protocol on a new handle.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FpgaLoad.h"

FPGALOAD_INSTANCE *mFpgaLoad = NULL;

static CONST FPGALOAD_INSTANCE mFpgaLoadTemplate = {
    FPGALOAD_SIGNATURE,
    NULL,  // ImageHandle
    NULL,  // ProtocolHandle
    {
        2,          // ulId
        SPI2_BASE,  // ulBase
        144000000,  // ulInputClockHz
        5000000,    // ulSpiClockHz
        7,          // ulFrameSizeField: 8-bit frames
        1,          // ulClockPhase
        1,          // ulClockPolarity
    },
    0,                   // ulLoadMode
    {NULL, NULL, NULL},  // stLoader, from gFpgaLoaderProtocolTemplate
};

extern "C" EFI_STATUS EFIAPI FpgaLoadEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor(ImageHandle, SystemTable);
  FPGALOAD_INSTANCE *Instance = NULL;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, sizeof(FPGALOAD_INSTANCE), (VOID **)&Instance);
  if (EFI_ERROR(Status) || Instance == NULL) {
    UefiLibDestructor(ImageHandle, SystemTable);
    return EFI_OUT_OF_RESOURCES;
  }
  gBS->CopyMem(Instance, (VOID *)&mFpgaLoadTemplate, sizeof(FPGALOAD_INSTANCE));
  gBS->CopyMem(&Instance->stLoader, (VOID *)&gFpgaLoaderProtocolTemplate, sizeof(FPGA_LOADER_PROTOCOL));
  Instance->ImageHandle = ImageHandle;
  // A failed load leaves whatever an earlier load set up alone.
  FPGALOAD_INSTANCE *Previous = mFpgaLoad;
  mFpgaLoad = Instance;

  SpiConfigure(&Instance->stSpi);
  DebugPrint(DEBUG_ERROR, "SPI Init..........................................done\n");
  Status = gBS->InstallProtocolInterface(&Instance->ProtocolHandle, &gFpgaLoaderProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Instance->stLoader);
  if (EFI_ERROR(Status)) {
    // The firmware core unloads the image on an error result; nothing of
    // this load may stay behind.
    mFpgaLoad = Previous;
    gBS->FreePool(Instance);
    UefiLibDestructor(ImageHandle, SystemTable);
  }
  return Status;
}
