// The NIC list: built from the NIC IPv4 configuration protocol where the
// platform has it, else from the HII configuration store; named eth0,
// eth1, ... in list order.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NetState.h"
#include "NicList.h"

// NULL before a state record exists, so the list functions then do nothing or fail.
static NET_LIST_ENTRY *NicListHead(VOID) { return NetState() == NULL ? NULL : &NetState()->NicList; }

VOID NicListFree(VOID) {
  NET_LIST_ENTRY *Head = NicListHead();
  if (Head == NULL) return;
  while (!NetListIsEmpty(Head)) {
    // Link is the first field of NicInfo, so a list entry's address is its record's address.
    NicInfo *Nic = (NicInfo *)Head->ForwardLink;
    NetListRemove(&Nic->Link);
    if (Nic->ConfigInfo != NULL) gBS->FreePool(Nic->ConfigInfo);
    gBS->FreePool(Nic);
  }
}

// Name must hold the prefix, up to ten digits and the NUL. A UINT32 has at most ten decimal
// digits, which is what Digits holds.
VOID NicSetIndexedName(CHAR16 *Name, CONST CHAR8 *Prefix, UINT32 Index) {
  UINTN Length = 0;
  while (Prefix[Length] != '\0') {
    Name[Length] = (CHAR16)Prefix[Length];
    Length++;
  }
  CHAR16 Digits[10];
  UINTN DigitCount = 0;
  do {
    // Digits come out least significant first and are copied back in reverse: index 12 stores '2'
    // then '1' and writes "12".
    Digits[DigitCount++] = (CHAR16)('0' + Index % 10);
    Index /= 10;
  } while (Index != 0);
  while (DigitCount > 0) Name[Length++] = Digits[--DigitCount];
  Name[Length] = 0;
}

EFI_STATUS NicListBuild(EFI_HANDLE ImageHandle) {
  NET_LIST_ENTRY *Head = NicListHead();
  if (Head == NULL) return EFI_NOT_STARTED;
  // Records of an earlier build would otherwise be lost with their pool.
  NicListFree();
  EFI_STATUS Status = NicListFromProtocol();
  // The HII way is only tried when the protocol way found no NIC or failed.
  if (EFI_ERROR(Status)) Status = NicListFromHii();
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    return EFI_NOT_FOUND;
  }
  UINT32 Index = 0;
  // Names are reassigned in list order whichever way built the list. This replaces names from
  // GetName and the "unk" prefix.
  for (NET_LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    NicSetIndexedName(((NicInfo *)Link)->NicName, "eth", Index++);
  }
  return EFI_SUCCESS;
}

// The stored configuration of one NIC through its configuration protocol:
// EFI_SUCCESS with *Config NULL when it has none.
static EFI_STATUS NicReadStoredConfig(EFI_NIC_IP4_CONFIG_PROTOCOL *NicIp4Config, NIC_IP4_CONFIG_INFO **Config) {
  *Config = NULL;
  UINTN Length = 0;
  // The first call, with no buffer, only asks for the length. EFI_NOT_FOUND means the NIC has no
  // stored configuration, and any answer other than EFI_BUFFER_TOO_SMALL is treated as an error.
  EFI_STATUS Status = NicIp4Config->GetInfo(NicIp4Config, &Length, NULL);
  if (Status == EFI_NOT_FOUND) return EFI_SUCCESS;
  if (Status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(Status) ? Status : EFI_PROTOCOL_ERROR;
  if (Length < sizeof(NIC_IP4_CONFIG_INFO)) return EFI_PROTOCOL_ERROR;
  NIC_IP4_CONFIG_INFO *Record = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Length, (VOID **)&Record))) return EFI_OUT_OF_RESOURCES;
  Status = NicIp4Config->GetInfo(NicIp4Config, &Length, Record);
  // The record is checked against the returned length and the route limit before RouteTable is
  // pointed at the routes after it.
  if (!EFI_ERROR(Status) && (Length < sizeof(NIC_IP4_CONFIG_INFO) || Record->RouteTableSize > NIC_CONFIG_MAX_ROUTES ||
                             NIC_CONFIG_SIZE(Record->RouteTableSize) > Length)) {
    Status = EFI_PROTOCOL_ERROR;  // routes beyond the record it handed back
  }
  if (EFI_ERROR(Status)) {
    gBS->FreePool(Record);
    return Status;
  }
  Record->RouteTable = (EFI_IP4_ROUTE_TABLE *)(Record + 1);
  *Config = Record;
  return EFI_SUCCESS;
}

EFI_STATUS NicListFromProtocol(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiIp4ConfigProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR(Status) || Count == 0) {
    if (Handles != NULL) gBS->FreePool(Handles);
    return EFI_NOT_FOUND;
  }
  UINT32 Added = 0;
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_NIC_IP4_CONFIG_PROTOCOL *NicIp4Config = NULL;
    EFI_IP4_CONFIG_PROTOCOL *Ip4Config = NULL;
    Status = gBS->HandleProtocol(Handles[Index], &gEfiNicIp4ConfigProtocolGuid, (VOID **)&NicIp4Config);
    // Both protocols must be on the handle; a handle lacking either is skipped.
    if (!EFI_ERROR(Status)) Status = gBS->HandleProtocol(Handles[Index], &gEfiIp4ConfigProtocolGuid, (VOID **)&Ip4Config);
    if (EFI_ERROR(Status)) continue;
    NIC_IP4_CONFIG_INFO *Config = NULL;
    Status = NicReadStoredConfig(NicIp4Config, &Config);
    // A read failure stops the whole walk, but the result is still EFI_SUCCESS if NICs were
    // already added.
    if (Status == EFI_OUT_OF_RESOURCES) break;
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
      break;
    }
    NicInfo *Nic = NULL;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(NicInfo), (VOID **)&Nic))) {
      if (Config != NULL) gBS->FreePool(Config);
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    InternalSetMem(Nic, sizeof(NicInfo), 0);
    Nic->Handle = Handles[Index];
    Nic->NicIp4Config = NicIp4Config;
    Nic->Ip4Config = Ip4Config;
    Nic->ConfigInfo = Config;
    NicIp4Config->GetName(NicIp4Config, Nic->NicName, &Nic->NicAddress);
    // The last character is forced to NUL in case GetName filled the whole name.
    Nic->NicName[NIC_IP4_CONFIG_NAME_LENGTH - 1] = 0;
    NicReadMediaFlags(Nic);
    NetListAppend(NicListHead(), &Nic->Link);
    Added++;
  }
  gBS->FreePool(Handles);
  // When none was added, the last failure is returned.
  return Added > 0 ? EFI_SUCCESS : Status;
}

static BOOLEAN SameName(CONST CHAR16 *First, CONST CHAR16 *Second) {
  UINTN Index = 0;
  // Names are equal only when both end at the same index, so "eth1" and "eth10" differ at the
  // terminator.
  for (; First[Index] != 0 && Second[Index] != 0; Index++) {
    if (First[Index] != Second[Index]) return FALSE;
  }
  return First[Index] == Second[Index];
}

NicInfo *NicFindByName(CONST CHAR16 *Name) {
  NET_LIST_ENTRY *Head = NicListHead();
  if (Head == NULL) return NULL;
  for (NET_LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    NicInfo *Nic = (NicInfo *)Link;
    if (SameName(Nic->NicName, Name)) return Nic;
    DebugPrint(DEBUG_ERROR, " NicName is not in the NicList.\n");
  }
  return NULL;
}

// Address, mask and default gateway of the last NIC that has a
// configuration; zeros when none has.
VOID NicGetConfig(UINT8 Address[4], UINT8 Mask[4], UINT8 Gateway[4]) {
  InternalSetMem(Address, 4, 0);
  InternalSetMem(Mask, 4, 0);
  InternalSetMem(Gateway, 4, 0);
  NET_LIST_ENTRY *Head = NicListHead();
  if (Head == NULL) return;
  // Each configured NIC overwrites the outputs, so the last one in list order wins.
  for (NET_LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    NicInfo *Nic = (NicInfo *)Link;
    if (Nic->ConfigInfo == NULL) {
      DebugPrint(DEBUG_ERROR, "The ip info of %s is not configured! \n", Nic->NicName);
      continue;
    }
    InternalCopyMem(Address, Nic->ConfigInfo->StationAddress.Addr, 4);
    InternalCopyMem(Mask, Nic->ConfigInfo->SubnetMask.Addr, 4);
    // The gateway is cleared for each NIC, so one NIC's default route is never reported with
    // another NIC's address.
    InternalSetMem(Gateway, 4, 0);
    for (UINT32 Route = 0; Route < Nic->ConfigInfo->RouteTableSize; Route++) {
      CONST EFI_IP4_ROUTE_TABLE *Entry = &Nic->ConfigInfo->RouteTable[Route];
      UINT32 Subnet = 0;
      for (UINT32 Byte = 0; Byte < 4; Byte++) Subnet |= Entry->SubnetAddress.Addr[Byte];
      if (Subnet == 0) InternalCopyMem(Gateway, Entry->GatewayAddress.Addr, 4);
    }
  }
}

VOID NicGetAddress(UINT8 Address[4]) {
  UINT8 Mask[4];
  UINT8 Gateway[4];
  // Mask and gateway are read only because NicGetConfig fills all three.
  NicGetConfig(Address, Mask, Gateway);
}
