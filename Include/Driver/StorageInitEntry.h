// StorageInit: brings the board's storage up. Its entry starts the I/O
// system ("ofs1:", "mfs:", tffs driver protocol) and mounts "cfcard:"
// (kvfs driver protocol); load it after NandCtl and before BootAgent.
//
// The driver's only export: the image entry the firmware core calls at load.
#ifndef DRIVER_STORAGE_INIT_ENTRY_H_
#define DRIVER_STORAGE_INIT_ENTRY_H_

#include <Uefi/UefiSpec.h>

extern "C" EFI_STATUS EFIAPI StorageInitEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // DRIVER_STORAGE_INIT_ENTRY_H_
