// BootAgent: decides what the board boots. Its entry probes for test mode
// and installs the UET boot protocol on the image handle.
//
// The driver's only export: the image entry the firmware core calls at load.
#ifndef DRIVER_BOOT_AGENT_ENTRY_H_
#define DRIVER_BOOT_AGENT_ENTRY_H_

#include <Uefi/UefiSpec.h>

extern "C" EFI_STATUS EFIAPI BootAgentEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // DRIVER_BOOT_AGENT_ENTRY_H_
