// The managed network protocol: the frame-level sharing of one network
// interface, and its service binding (one per interface). This firmware
// only reads the mode data.
#ifndef PROTOCOL_MANAGED_NETWORK_H_
#define PROTOCOL_MANAGED_NETWORK_H_

#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

// The service binding on each interface handle creates the managed network children. The next GUID
// identifies the protocol on each child.
#define EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID \
  { 0xF36FF770, 0xA7E1, 0x42CF, { 0x9E, 0xD2, 0x56, 0xF0, 0xF2, 0x71, 0xF4, 0x4C } }
#define EFI_MANAGED_NETWORK_PROTOCOL_GUID \
  { 0x7AB33A91, 0xACE5, 0x4326, { 0xB5, 0x72, 0xE7, 0xEE, 0x33, 0xD3, 0x9F, 0x16 } }

extern EFI_GUID gEfiManagedNetworkServiceBindingProtocolGuid;
extern EFI_GUID gEfiManagedNetworkProtocolGuid;

// A child's frame-level settings. The two timeouts bound how long a received or queued frame waits
// before it is dropped.
typedef struct {
  UINT32 ReceivedQueueTimeoutValue;
  UINT32 TransmitQueueTimeoutValue;
  // The EtherType the child receives, in host byte order; 0 turns the filter off, so every type is
  // received.
  UINT16 ProtocolTypeFilter;
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  // When TRUE, nothing polls the interface in the background, so the child's owner must call Poll
  // for frames to move.
  BOOLEAN DisableBackgroundPolling;
} EFI_MANAGED_NETWORK_CONFIG_DATA;

typedef struct EFI_MANAGED_NETWORK_PROTOCOL EFI_MANAGED_NETWORK_PROTOCOL;
typedef struct EFI_MANAGED_NETWORK_COMPLETION_TOKEN EFI_MANAGED_NETWORK_COMPLETION_TOKEN;

// EFI_NOT_STARTED when the child is not configured; the mode data asked
// for is filled all the same.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GET_MODE_DATA)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                              EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                              EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// NULL resets the child to unconfigured and drops its queued tokens.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_CONFIGURE)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                          EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC)(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN Ipv6Flag,
                                                                EFI_IP_ADDRESS *IpAddress,
                                                                EFI_MAC_ADDRESS *MacAddress);
// JoinFlag TRUE adds MacAddress to the receive filter, and FALSE removes it.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GROUPS)(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN JoinFlag,
                                                       EFI_MAC_ADDRESS *MacAddress);
// Shared by Transmit, Receive and Cancel; the token's event is signalled when the frame operation
// completes.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_TOKEN_CALL)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                           EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
// Moves frames between the interface and the children's queues, which is needed when background
// polling is disabled.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_POLL)(EFI_MANAGED_NETWORK_PROTOCOL *This);

// A call table in a fixed slot order that callers index by position; keep the member order.
struct EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_MANAGED_NETWORK_GET_MODE_DATA GetModeData;
  EFI_MANAGED_NETWORK_CONFIGURE Configure;
  EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC McastIpToMac;
  EFI_MANAGED_NETWORK_GROUPS Groups;
  EFI_MANAGED_NETWORK_TOKEN_CALL Transmit;
  EFI_MANAGED_NETWORK_TOKEN_CALL Receive;
  EFI_MANAGED_NETWORK_TOKEN_CALL Cancel;
  EFI_MANAGED_NETWORK_POLL Poll;
};

#endif  // PROTOCOL_MANAGED_NETWORK_H_
