// FpgaLoad: the FPGA SPI loader. Its entry sets up the SPI controller and
// installs the FPGA loader protocol (Protocol/FpgaLoader.h).
//
// The driver's only export: the image entry the firmware core calls at load.
#ifndef DRIVER_FPGA_LOAD_ENTRY_H_
#define DRIVER_FPGA_LOAD_ENTRY_H_

#include <Uefi/UefiSpec.h>

extern "C" EFI_STATUS EFIAPI FpgaLoadEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // DRIVER_FPGA_LOAD_ENTRY_H_
