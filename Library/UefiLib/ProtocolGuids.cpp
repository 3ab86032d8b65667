// GUIDs of the platform protocols the drivers locate.
#include <Protocol/BoardFileDevice.h>
#include <Protocol/FlashAccess.h>
#include <Protocol/FpgaLoader.h>
#include <Protocol/InterruptController.h>
#include <Protocol/TimerArch.h>
#include <Protocol/NandFlash.h>
#include <Protocol/NandPageDevice.h>
#include <Protocol/KvfsDriver.h>
#include <Protocol/TffsDriver.h>
#include <Protocol/Uet.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/Ip4Config.h>
#include <Protocol/NicIp4Config.h>
#include <Protocol/Tcp4.h>

// Each definition takes its value from the GUID macro of the included header. Code passes these
// names to LocateProtocol and InstallProtocolInterface; for example, the board installs the flash
// access protocol under gFlashAccessProtocolGuid and the done-marker writer locates it.
EFI_GUID gFlashAccessProtocolGuid = FLASH_ACCESS_PROTOCOL_GUID;
EFI_GUID gInterruptControllerProtocolGuid = INTERRUPT_CONTROLLER_PROTOCOL_GUID;
EFI_GUID gEfiTimerArchProtocolGuid = EFI_TIMER_ARCH_PROTOCOL_GUID;
EFI_GUID gUetProtocolGuid = UET_PROTOCOL_GUID;
EFI_GUID gKvfsDriverProtocolGuid = KVFS_DRIVER_PROTOCOL_GUID;
EFI_GUID gTffsDriverProtocolGuid = TFFS_DRIVER_PROTOCOL_GUID;
EFI_GUID gBoardFileDeviceProtocolGuid = BOARD_FILE_DEVICE_PROTOCOL_GUID;
EFI_GUID gNandFlashProtocolGuid = NAND_FLASH_PROTOCOL_GUID;
EFI_GUID gNandPageDeviceProtocolGuid = NAND_PAGE_DEVICE_PROTOCOL_GUID;
EFI_GUID gFpgaLoaderProtocolGuid = FPGA_LOADER_PROTOCOL_GUID;

// Network stack of the firmware core.
EFI_GUID gEfiTcp4ServiceBindingProtocolGuid = EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID;
// TCP4, IP4 and the managed network each pair a service-binding GUID with a protocol GUID. Child
// instances are created through the service binding, and each child carries the matching protocol.
EFI_GUID gEfiTcp4ProtocolGuid = EFI_TCP4_PROTOCOL_GUID;
EFI_GUID gEfiIp4ServiceBindingProtocolGuid = EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiIp4ProtocolGuid = EFI_IP4_PROTOCOL_GUID;
EFI_GUID gEfiIp4ConfigProtocolGuid = EFI_IP4_CONFIG_PROTOCOL_GUID;
EFI_GUID gEfiManagedNetworkServiceBindingProtocolGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiManagedNetworkProtocolGuid = EFI_MANAGED_NETWORK_PROTOCOL_GUID;
// The HII pair: routing spans all configuration drivers, while access is what a single driver
// publishes.
EFI_GUID gEfiHiiConfigRoutingProtocolGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gEfiHiiConfigAccessProtocolGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gEfiDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gEfiNicIp4ConfigProtocolGuid = EFI_NIC_IP4_CONFIG_PROTOCOL_GUID;
// This is a variable GUID rather than a protocol: it names the vendor namespace of a variable, not
// an interface on a handle.
EFI_GUID gEfiNicIp4ConfigVariableGuid = EFI_NIC_IP4_CONFIG_VARIABLE_GUID;
