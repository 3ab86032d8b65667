// The platform's NIC IPv4 configuration service: per interface, its name
// and hardware address, and its stored IPv4 configuration (DHCP or static,
// kept in the variable "EfiNicIp4ConfigVariable", which the HII store also
// serves as a 252-byte block).
#ifndef PROTOCOL_NIC_IP4_CONFIG_H_
#define PROTOCOL_NIC_IP4_CONFIG_H_

#include <Protocol/Ip4.h>

#define EFI_NIC_IP4_CONFIG_PROTOCOL_GUID \
  { 0x0DCA3D4D, 0x12DA, 0x4728, { 0xBF, 0x7E, 0x86, 0xCE, 0xB9, 0x28, 0xD0, 0x67 } }
#define EFI_NIC_IP4_CONFIG_VARIABLE_GUID \
  { 0xD8944553, 0xC4DD, 0x41F4, { 0x9B, 0x30, 0xE1, 0x39, 0x7C, 0xFB, 0x26, 0x7B } }
#define EFI_NIC_IP4_CONFIG_VARIABLE_NAME u"EfiNicIp4ConfigVariable"

extern EFI_GUID gEfiNicIp4ConfigProtocolGuid;
extern EFI_GUID gEfiNicIp4ConfigVariableGuid;

#define NIC_IP4_CONFIG_SOURCE_DHCP 0
#define NIC_IP4_CONFIG_SOURCE_STATIC 1

// Longest interface name, in UCS-2 characters with the terminating NUL.
#define NIC_IP4_CONFIG_NAME_LENGTH 64

// The HII store keeps the record in a block of this size, zero-filled after
// the routes.
#define NIC_IP4_CONFIG_BLOCK_SIZE 252

typedef struct {
  UINT16 Type;  // interface type, 1 = Ethernet
  UINT8 Len;    // bytes of MacAddr in use
  EFI_MAC_ADDRESS MacAddr;
} NIC_ADDR;  // 36 bytes

// The stored configuration: the record, then RouteTableSize route entries
// right after it (RouteTable points at them). Its size is
// sizeof(NIC_IP4_CONFIG_INFO) + RouteTableSize * sizeof(EFI_IP4_ROUTE_TABLE):
// 60 + 12 n bytes on the board.
typedef struct {
  NIC_ADDR NicAddr;
  UINT32 ConfigSource;  // NIC_IP4_CONFIG_SOURCE_*
  BOOLEAN Permanent;
  UINT8 Reserved[3];    // the addresses start on a word
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
} NIC_IP4_CONFIG_INFO;

typedef struct EFI_NIC_IP4_CONFIG_PROTOCOL EFI_NIC_IP4_CONFIG_PROTOCOL;

// Name: room for NIC_IP4_CONFIG_NAME_LENGTH characters; either out may be
// NULL.
typedef EFI_STATUS(EFIAPI *EFI_NIC_IP4_CONFIG_GET_NAME)(EFI_NIC_IP4_CONFIG_PROTOCOL *This, CHAR16 *Name,
                                                        NIC_ADDR *NicAddr);
// EFI_NOT_FOUND when the interface has no stored configuration;
// EFI_BUFFER_TOO_SMALL with *Length set when the record does not fit.
typedef EFI_STATUS(EFIAPI *EFI_NIC_IP4_CONFIG_GET_INFO)(EFI_NIC_IP4_CONFIG_PROTOCOL *This, UINTN *Length,
                                                        NIC_IP4_CONFIG_INFO *NicConfig);
// Stores the record (NULL removes the configuration); Reconfig makes the
// stack apply it at once.
typedef EFI_STATUS(EFIAPI *EFI_NIC_IP4_CONFIG_SET_INFO)(EFI_NIC_IP4_CONFIG_PROTOCOL *This,
                                                        NIC_IP4_CONFIG_INFO *NicConfig, BOOLEAN Reconfig);

struct EFI_NIC_IP4_CONFIG_PROTOCOL {
  EFI_NIC_IP4_CONFIG_GET_NAME GetName;
  EFI_NIC_IP4_CONFIG_GET_INFO GetInfo;
  EFI_NIC_IP4_CONFIG_SET_INFO SetInfo;
};

#endif  // PROTOCOL_NIC_IP4_CONFIG_H_
