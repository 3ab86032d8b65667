// Device paths: a packed sequence of nodes (type, subtype, 16-bit length
// including the header), ended by the end-of-path node.
#ifndef PROTOCOL_DEVICE_PATH_H_
#define PROTOCOL_DEVICE_PATH_H_

#include <Uefi/UefiBaseType.h>

#define EFI_DEVICE_PATH_PROTOCOL_GUID \
  { 0x09576E91, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

extern EFI_GUID gEfiDevicePathProtocolGuid;

#define HARDWARE_DEVICE_PATH 0x01
#define HW_VENDOR_DP 0x04
#define MESSAGING_DEVICE_PATH 0x03
#define MSG_MAC_ADDR_DP 0x0B
#define END_DEVICE_PATH_TYPE 0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF

typedef struct {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];  // little-endian, the node's whole size
} EFI_DEVICE_PATH_PROTOCOL;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
} VENDOR_DEVICE_PATH;

#endif  // PROTOCOL_DEVICE_PATH_H_
