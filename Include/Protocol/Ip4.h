// The IPv4 protocol and its service binding (one per interface). A child
// configured with UseDefaultAddress takes the interface's default address
// (DHCP or static); while there is none, Configure returns EFI_NO_MAPPING
// and Poll drives the address acquisition.
#ifndef PROTOCOL_IP4_H_
#define PROTOCOL_IP4_H_

#include <Protocol/ManagedNetwork.h>

// Children are created and destroyed through the service binding on the interface handle. Each
// child then carries the EFI_IP4_PROTOCOL identified by the next GUID.
#define EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID \
  { 0xC51711E7, 0xB4BF, 0x404A, { 0xBF, 0xB8, 0x0A, 0x04, 0x8E, 0xF1, 0xFF, 0xE4 } }
#define EFI_IP4_PROTOCOL_GUID \
  { 0x41D94CD2, 0x35B6, 0x455A, { 0x82, 0x58, 0xD4, 0xE5, 0x13, 0x34, 0xAA, 0xDD } }

extern EFI_GUID gEfiIp4ServiceBindingProtocolGuid;
extern EFI_GUID gEfiIp4ProtocolGuid;

// A child's configuration, passed to Configure and reported back in the mode data.
typedef struct {
  // The IP protocol number the child sends with, and the only one it receives unless
  // AcceptAnyProtocol is TRUE.
  UINT8 DefaultProtocol;
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  // When TRUE, StationAddress and SubnetMask below are not used, and the child takes the
  // interface's default address instead.
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  BOOLEAN RawData;
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
} EFI_IP4_CONFIG_DATA;

typedef struct {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
} EFI_IP4_ROUTE_TABLE;

typedef struct {
  UINT8 Type;
  UINT8 Code;
} EFI_IP4_ICMP_TYPE;

// The state GetModeData reports. GroupTable, RouteTable and IcmpTypeList are arrays of GroupCount,
// RouteCount and IcmpTypeCount entries.
typedef struct {
  BOOLEAN IsStarted;
  UINT32 MaxPacketSize;
  EFI_IP4_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;  // the instance has its station address
  UINT32 GroupCount;
  EFI_IPv4_ADDRESS *GroupTable;
  UINT32 RouteCount;
  EFI_IP4_ROUTE_TABLE *RouteTable;
  UINT32 IcmpTypeCount;
  EFI_IP4_ICMP_TYPE *IcmpTypeList;
} EFI_IP4_MODE_DATA;

typedef struct EFI_IP4_PROTOCOL EFI_IP4_PROTOCOL;
typedef struct EFI_IP4_COMPLETION_TOKEN EFI_IP4_COMPLETION_TOKEN;

// Fills only the out records the caller passes non-NULL, so a caller wanting just the interface's
// SNP mode passes NULL for the other two.
typedef EFI_STATUS(EFIAPI *EFI_IP4_GET_MODE_DATA)(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Ip4ModeData,
                                                  EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                  EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// NULL resets the child to unconfigured.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIGURE)(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *IpConfigData);
// JoinFlag TRUE joins the multicast group at GroupAddress, and FALSE leaves it.
typedef EFI_STATUS(EFIAPI *EFI_IP4_GROUPS)(EFI_IP4_PROTOCOL *This, BOOLEAN JoinFlag,
                                           EFI_IPv4_ADDRESS *GroupAddress);
// DeleteRoute TRUE removes the entry matching the subnet, mask and gateway, and FALSE adds it.
typedef EFI_STATUS(EFIAPI *EFI_IP4_ROUTES)(EFI_IP4_PROTOCOL *This, BOOLEAN DeleteRoute,
                                           EFI_IPv4_ADDRESS *SubnetAddress, EFI_IPv4_ADDRESS *SubnetMask,
                                           EFI_IPv4_ADDRESS *GatewayAddress);
// Transmit, Receive and Cancel share this signature. The token carries the event that is signalled
// when the operation completes.
typedef EFI_STATUS(EFIAPI *EFI_IP4_TOKEN_CALL)(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP4_POLL)(EFI_IP4_PROTOCOL *This);

// A call table in a fixed slot order that callers index by position; keep the member order.
struct EFI_IP4_PROTOCOL {
  EFI_IP4_GET_MODE_DATA GetModeData;
  EFI_IP4_CONFIGURE Configure;
  EFI_IP4_GROUPS Groups;
  EFI_IP4_ROUTES Routes;
  EFI_IP4_TOKEN_CALL Transmit;
  EFI_IP4_TOKEN_CALL Receive;
  EFI_IP4_TOKEN_CALL Cancel;
  EFI_IP4_POLL Poll;
};

#endif  // PROTOCOL_IP4_H_
