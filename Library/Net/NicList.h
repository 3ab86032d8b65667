// The list of network interfaces as the firmware's NIC configuration
// services describe them, rebuilt for every address operation.
#ifndef NET_NIC_LIST_H_
#define NET_NIC_LIST_H_

#include <Protocol/Ip4Config.h>
#include <Protocol/NicIp4Config.h>

typedef struct NET_LIST_ENTRY {
  struct NET_LIST_ENTRY *ForwardLink;
  struct NET_LIST_ENTRY *BackLink;
} NET_LIST_ENTRY;

typedef struct {
  NET_LIST_ENTRY Link;  // first, so a link is its record
  EFI_HANDLE Handle;    // IP4 configuration handle, or the managed network's on the HII way
  NIC_ADDR NicAddress;
  CHAR16 NicName[NIC_IP4_CONFIG_NAME_LENGTH];
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
  EFI_NIC_IP4_CONFIG_PROTOCOL *NicIp4Config;  // NULL on the HII way
  EFI_IP4_CONFIG_PROTOCOL *Ip4Config;          // NULL on the HII way
  NIC_IP4_CONFIG_INFO *ConfigInfo;             // NULL when the NIC has none
} NicInfo;

// On the board (32-bit pointers) the record is 60 bytes and the block holds
// it with 16 routes.
static_assert(sizeof(void *) != 4 || sizeof(NIC_IP4_CONFIG_INFO) == 60, "NIC configuration record layout");
static_assert(__builtin_offsetof(NIC_IP4_CONFIG_INFO, StationAddress) == 44, "NIC configuration record layout");
static_assert(__builtin_offsetof(NIC_IP4_CONFIG_INFO, RouteTableSize) == 52, "NIC configuration record layout");
static_assert(sizeof(NIC_ADDR) == 36, "NIC address layout");

// Routes a stored configuration may carry: the HII block holds the record
// and at most this many entries.
#define NIC_CONFIG_MAX_ROUTES \
  ((NIC_IP4_CONFIG_BLOCK_SIZE - sizeof(NIC_IP4_CONFIG_INFO)) / sizeof(EFI_IP4_ROUTE_TABLE))

// Bytes of a configuration record with RouteCount routes after it.
#define NIC_CONFIG_SIZE(RouteCount) (sizeof(NIC_IP4_CONFIG_INFO) + (RouteCount) * sizeof(EFI_IP4_ROUTE_TABLE))

VOID NetListInit(NET_LIST_ENTRY *Head);
BOOLEAN NetListIsEmpty(CONST NET_LIST_ENTRY *Head);
VOID NetListAppend(NET_LIST_ENTRY *Head, NET_LIST_ENTRY *Entry);
VOID NetListRemove(NET_LIST_ENTRY *Entry);

// Rebuilds the list from the platform (protocol way, else the HII way) and
// names the records eth0, eth1, ...; records of an earlier build are freed
// first.
EFI_STATUS NicListBuild(EFI_HANDLE ImageHandle);
EFI_STATUS NicListFromProtocol(VOID);
EFI_STATUS NicListFromHii(VOID);
// Removes and frees every record and its configuration.
VOID NicListFree(VOID);
NicInfo *NicFindByName(CONST CHAR16 *Name);
// The station address of the last NIC that has a configuration; 0.0.0.0
// when none has.
VOID NicGetAddress(UINT8 Address[4]);
// The same NIC's address, mask and default gateway (zeros when none).
VOID NicGetConfig(UINT8 Address[4], UINT8 Mask[4], UINT8 Gateway[4]);
// "eth" or "unk" followed by the index.
VOID NicSetIndexedName(CHAR16 *Name, CONST CHAR8 *Prefix, UINT32 Index);
// The mode of the NIC's interface, read through a managed network child.
EFI_STATUS NicReadSnpMode(EFI_HANDLE NicHandle, EFI_SIMPLE_NETWORK_MODE *Mode);
// Reads MediaPresentSupported and MediaPresent through a managed network
// child of the NIC.
VOID NicReadMediaFlags(NicInfo *Nic);

// Switches the NIC to DHCP (the addresses are ignored) or to the static
// address with its subnet's route and the default route through Gateway,
// and makes the stack apply it. The list is emptied afterwards.
EFI_STATUS NicSetAddress(CONST CHAR16 *NicName, EFI_HANDLE ImageHandle, BOOLEAN UseDhcp, CONST UINT8 Address[4],
                         CONST UINT8 Mask[4], CONST UINT8 Gateway[4], BOOLEAN Permanent);
// Address and mask in host order.
BOOLEAN IpIsValidHost(UINT32 Address, UINT32 Mask);

// The HII way: the NIC's configuration store child and the store's block.
EFI_STATUS NicFindConfigChild(EFI_HANDLE NicHandle, EFI_HANDLE *ChildHandle);
EFI_STATUS NicSetConfigByHii(NicInfo *Nic, NIC_IP4_CONFIG_INFO *Config);

// Makes the stack bring up the NIC's default address (waits up to 5 s).
EFI_STATUS NicStartIp4(EFI_HANDLE NicHandle);

// Waits up to 15 s for the stack's default address; TRUE once it has one.
BOOLEAN NetWaitDefaultAddress(VOID);

#endif  // NET_NIC_LIST_H_
