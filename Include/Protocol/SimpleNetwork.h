// The mode record of a network interface's simple network protocol, as the
// managed network and the upper stacks report it. The protocol's functions
// are not used by this firmware.
#ifndef PROTOCOL_SIMPLE_NETWORK_H_
#define PROTOCOL_SIMPLE_NETWORK_H_

#include <Uefi/UefiNetworkTypes.h>

#define MAX_MCAST_FILTER_CNT 16

typedef enum { EfiSimpleNetworkStopped, EfiSimpleNetworkStarted, EfiSimpleNetworkInitialized } EFI_SIMPLE_NETWORK_STATE;

// Interface types (IfType).
#define NET_IFTYPE_ETHERNET 0x01

typedef struct {
  UINT32 State;  // EFI_SIMPLE_NETWORK_STATE
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
} EFI_SIMPLE_NETWORK_MODE;

#endif  // PROTOCOL_SIMPLE_NETWORK_H_
