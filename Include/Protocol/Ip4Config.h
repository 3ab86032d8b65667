// The IPv4 configuration protocol of an interface: starts the default
// address configuration and reports the configuration in force.
#ifndef PROTOCOL_IP4_CONFIG_H_
#define PROTOCOL_IP4_CONFIG_H_

#include <Protocol/Ip4.h>

#define EFI_IP4_CONFIG_PROTOCOL_GUID \
  { 0x3B95AA31, 0x3793, 0x434B, { 0x86, 0x67, 0xC8, 0x07, 0x08, 0x92, 0xE0, 0x5E } }

extern EFI_GUID gEfiIp4ConfigProtocolGuid;

// The record GetData fills; the route entries follow it in the caller's
// buffer, and RouteTable points at them.
typedef struct {
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
} EFI_IP4_IPCONFIG_DATA;

typedef struct EFI_IP4_CONFIG_PROTOCOL EFI_IP4_CONFIG_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_START)(EFI_IP4_CONFIG_PROTOCOL *This, EFI_EVENT DoneEvent,
                                                 EFI_EVENT ReconfigEvent);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_STOP)(EFI_IP4_CONFIG_PROTOCOL *This);
// EFI_NOT_STARTED before Start, EFI_NOT_READY while the address is being
// acquired, EFI_BUFFER_TOO_SMALL with the size needed.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_GET_DATA)(EFI_IP4_CONFIG_PROTOCOL *This, UINTN *IpConfigDataSize,
                                                    EFI_IP4_IPCONFIG_DATA *IpConfigData);

struct EFI_IP4_CONFIG_PROTOCOL {
  EFI_IP4_CONFIG_START Start;
  EFI_IP4_CONFIG_STOP Stop;
  EFI_IP4_CONFIG_GET_DATA GetData;
};

#endif  // PROTOCOL_IP4_CONFIG_H_
