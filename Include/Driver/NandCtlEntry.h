// NandCtl: the NAND flash controller driver. Its entry identifies the chip
// and installs the NAND protocol and the NAND page device protocol.
//
// The driver's only export: the image entry the firmware core calls at load.
#ifndef DRIVER_NAND_CTL_ENTRY_H_
#define DRIVER_NAND_CTL_ENTRY_H_

#include <Uefi/UefiSpec.h>

extern "C" EFI_STATUS EFIAPI NandCtlEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // DRIVER_NAND_CTL_ENTRY_H_
