// Configuration strings of the HII store for a NIC's
// "EfiNicIp4ConfigVariable": "GUID=...&NAME=...&PATH=...", values in
// lower-case hexadecimal.
#ifndef NET_NIC_CONFIG_STRING_H_
#define NET_NIC_CONFIG_STRING_H_

#include <Protocol/DevicePath.h>

typedef struct {
  CHAR16 *Buffer;
  UINTN Room;    // characters, the NUL included
  UINTN Length;
  BOOLEAN Overflow;
} NIC_CONFIG_STRING;

// Bytes of the device path up to and including its end node; 0 when no end
// node comes within MaxLength bytes.
UINTN NicDevicePathSize(CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxLength);
// TRUE when the path has a hardware vendor node with the given GUID.
BOOLEAN NicDevicePathHasVendor(CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST EFI_GUID *Guid);

// Characters a request for a store at a device path of PathSize bytes
// needs, with "&OFFSET=0&WIDTH=fc" and the NUL.
UINTN NicConfigRequestLength(UINTN PathSize);
// Appends "GUID=...&NAME=EfiNicIp4ConfigVariable&PATH=..." and then
// "&OFFSET=0&WIDTH=fc" for the whole block.
VOID NicConfigRequest(NIC_CONFIG_STRING *Out, CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize);

#endif  // NET_NIC_CONFIG_STRING_H_
