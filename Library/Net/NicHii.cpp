// The HII way to the NICs' configurations: the managed network service
// bindings are the NICs, and each NIC's configuration store (a child with
// the HII configuration access protocol) serves "EfiNicIp4ConfigVariable"
// as a 252-byte block.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HiiConfigAccess.h>

#include "NetState.h"
#include "NicConfigString.h"
#include "NicList.h"

// Longest device path of a store that is put into a request.
#define NIC_STORE_PATH_MAX 512

// TRUE when Child opened the NIC's managed network service binding as a child controller. That is
// what ties a configuration access handle to this NIC.
static BOOLEAN OpenedByChild(EFI_HANDLE NicHandle, EFI_HANDLE Child) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(NicHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, &Entries,
                                             &Count))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    Found = Entries[Index].ControllerHandle == Child &&
            (Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
  }
  // The information buffer is the caller's to free.
  if (Entries != NULL) gBS->FreePool(Entries);
  return Found;
}

// Takes the first HII configuration access handle that is a child of the NIC and whose device path
// has the vendor node with the NIC IPv4 configuration GUID. Returns EFI_NOT_FOUND when none
// qualifies or no such handles exist.
EFI_STATUS NicFindConfigChild(EFI_HANDLE NicHandle, EFI_HANDLE *ChildHandle) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiHiiConfigAccessProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) return EFI_NOT_FOUND;
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
    if (!OpenedByChild(NicHandle, Handles[Index])) continue;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, (VOID **)&Path))) continue;
    if (NicDevicePathHasVendor(Path, &gEfiNicIp4ConfigVariableGuid)) {
      *ChildHandle = Handles[Index];
      Status = EFI_SUCCESS;
      break;
    }
  }
  gBS->FreePool(Handles);
  return Status;
}

// The store request for a NIC ("...&OFFSET=0&WIDTH=fc"), from the pool;
// NULL when the store has no usable device path or the pool is exhausted.
static CHAR16 *NicStoreRequest(EFI_HANDLE Store) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Store, &gEfiDevicePathProtocolGuid, (VOID **)&Path))) return NULL;
  // A path with no end node within 512 bytes yields no request.
  UINTN PathSize = NicDevicePathSize(Path, NIC_STORE_PATH_MAX);
  if (PathSize == 0) return NULL;
  UINTN Room = NicConfigRequestLength(PathSize);
  CHAR16 *Request = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Room * sizeof(CHAR16), (VOID **)&Request))) {
    DebugPrint(DEBUG_ERROR, "configresp alloc failed \n");
    return NULL;
  }
  // Room comes from NicConfigRequestLength for this same PathSize, so the request fits the buffer.
  NIC_CONFIG_STRING Out = {Request, Room, 0, FALSE};
  Request[0] = 0;
  NicConfigRequest(&Out, Path, PathSize);
  return Request;
}

// The stored record of a NIC's store, or NULL when it has none that fits
// the block.
static NIC_IP4_CONFIG_INFO *NicReadStore(EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing, CHAR16 *Request) {
  EFI_STRING Progress = NULL;
  EFI_STRING Results = NULL;
  // ExtractConfig returns the store's text, and ConfigToBlock turns it back into bytes within the
  // block. The results string is the caller's to free.
  if (EFI_ERROR(Routing->ExtractConfig(Routing, Request, &Progress, &Results))) return NULL;
  UINT8 Block[NIC_IP4_CONFIG_BLOCK_SIZE];
  InternalSetMem(Block, sizeof(Block), 0);
  UINTN BlockSize = sizeof(Block);
  EFI_STATUS Status = Routing->ConfigToBlock(Routing, Results, Block, &BlockSize, &Progress);
  gBS->FreePool(Results);
  if (EFI_ERROR(Status)) return NULL;
  UINT32 Routes = ((NIC_IP4_CONFIG_INFO *)Block)->RouteTableSize;
  if (Routes > NIC_CONFIG_MAX_ROUTES) {
    // More routes than the block holds: the record is not trusted.
    DebugPrint(DEBUG_ERROR, "RouteTableSize %d does not fit the store\n", Routes);
    return NULL;
  }
  NIC_IP4_CONFIG_INFO *Config = NULL;
  // Only the record and its routes are copied: with 2 routes, NIC_CONFIG_SIZE(2) bytes, not the
  // whole block.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, NIC_CONFIG_SIZE(Routes), (VOID **)&Config))) return NULL;
  InternalCopyMem(Config, Block, NIC_CONFIG_SIZE(Routes));
  // RouteTable is a pointer inside the record. After the copy it would still point into the stack
  // block, so it is reset to the routes that follow the record in the new allocation.
  Config->RouteTable = (EFI_IP4_ROUTE_TABLE *)(Config + 1);
  return Config;
}

EFI_STATUS NicListFromHii(VOID) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, NULL, (VOID **)&Routing);
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (!EFI_ERROR(Status)) {
    Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid, NULL, &Count, &Handles);
  }
  // Without the routing protocol or any managed network binding, this way has nothing to build
  // from.
  if (EFI_ERROR(Status) || Count == 0) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    if (Handles != NULL) gBS->FreePool(Handles);
    return EFI_NOT_FOUND;
  }
  Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_HANDLE Store = NULL;
    if (EFI_ERROR(NicFindConfigChild(Handles[Index], &Store))) {
      DebugPrint(DEBUG_ERROR, "Handles[%d] has no childhandle\n", (UINT32)Index);
      // Without a configuration child, the NIC's own handle is tried as the store. NicStoreRequest
      // then gives NULL if that handle has no usable device path.
      Store = Handles[Index];
    }
    NicInfo *Nic = NULL;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(NicInfo), (VOID **)&Nic))) {
      DebugPrint(DEBUG_ERROR, "nicinof area allocate failed \n");
      Status = EFI_OUT_OF_RESOURCES;
      // Records appended before the failure stay on the list.
      break;
    }
    InternalSetMem(Nic, sizeof(NicInfo), 0);
    Nic->Handle = Handles[Index];
    EFI_SIMPLE_NETWORK_MODE Mode;
    // If the mode cannot be read, the address stays zeroed, so the type is not Ethernet and the
    // name starts with "unk".
    if (!EFI_ERROR(NicReadSnpMode(Handles[Index], &Mode))) {
      Nic->NicAddress.Type = Mode.IfType;
      Nic->NicAddress.Len = (UINT8)Mode.HwAddressSize;
      InternalCopyMem(&Nic->NicAddress.MacAddr, &Mode.CurrentAddress, sizeof(EFI_MAC_ADDRESS));
      Nic->MediaPresentSupported = Mode.MediaPresentSupported;
      Nic->MediaPresent = Mode.MediaPresent;
    }
    NicSetIndexedName(Nic->NicName, Nic->NicAddress.Type == NET_IFTYPE_ETHERNET ? "eth" : "unk", (UINT32)Index);
    CHAR16 *Request = NicStoreRequest(Store);
    if (Request != NULL) {
      // A NIC whose store cannot be read is still listed, with ConfigInfo NULL.
      Nic->ConfigInfo = NicReadStore(Routing, Request);
      gBS->FreePool(Request);
    }
    NetListAppend(&NetState()->NicList, &Nic->Link);
  }
  gBS->FreePool(Handles);
  return Status;
}

EFI_STATUS NicSetConfigByHii(NicInfo *Nic, NIC_IP4_CONFIG_INFO *Config) {
  // Rejecting larger route counts keeps the copy below within the block.
  if (Config->RouteTableSize > NIC_CONFIG_MAX_ROUTES) return EFI_INVALID_PARAMETER;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, NULL, (VOID **)&Routing);
  if (EFI_ERROR(Status)) return Status;
  EFI_HANDLE Store = NULL;
  if (EFI_ERROR(NicFindConfigChild(Nic->Handle, &Store))) Store = Nic->Handle;
  CHAR16 *Request = NicStoreRequest(Store);
  if (Request == NULL) return EFI_NOT_FOUND;
  UINT8 Block[NIC_IP4_CONFIG_BLOCK_SIZE];
  InternalSetMem(Block, sizeof(Block), 0);
  // The rest of the block stays zero, and the whole block is written to the store.
  InternalCopyMem(Block, Config, NIC_CONFIG_SIZE(Config->RouteTableSize));
  EFI_STRING Configuration = NULL;
  EFI_STRING Progress = NULL;
  // BlockToConfig turns the block into a configuration string for the request's store, and
  // RouteConfig then writes it back.
  Status = Routing->BlockToConfig(Routing, Request, Block, sizeof(Block), &Configuration, &Progress);
  if (!EFI_ERROR(Status)) {
    Status = Routing->RouteConfig(Routing, Configuration, &Progress);
    gBS->FreePool(Configuration);
  }
  gBS->FreePool(Request);
  return Status;
}
