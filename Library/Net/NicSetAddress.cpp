// Switching a NIC to DHCP or to a static address. The caller's addresses
// are only read: the subnet is computed in a copy.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NicList.h"

static UINT32 HostOrder(CONST UINT8 Address[4]) {
  return ((UINT32)Address[0] << 24) | ((UINT32)Address[1] << 16) | ((UINT32)Address[2] << 8) | Address[3];
}

static VOID NetworkOrder(UINT32 Value, UINT8 Address[4]) {
  Address[0] = (UINT8)(Value >> 24);
  Address[1] = (UINT8)(Value >> 16);
  Address[2] = (UINT8)(Value >> 8);
  Address[3] = (UINT8)Value;
}

BOOLEAN IpIsValidHost(UINT32 Address, UINT32 Mask) {
  if (Address == 0) return FALSE;
  BOOLEAN ClassA = (Address & 0x80000000u) == 0;
  BOOLEAN ClassB = (Address & 0xC0000000u) == 0x80000000u;
  BOOLEAN ClassC = (Address & 0xE0000000u) == 0xC0000000u;
  if (!ClassA && !ClassB && !ClassC) return FALSE;
  UINT32 Host = Address & ~Mask;
  return Host != 0 && Host != ~Mask;
}

// Fills the static part of the record; EFI_INVALID_PARAMETER for an
// address, mask or gateway that do not make a host in a subnet.
static EFI_STATUS NicFillStatic(NIC_IP4_CONFIG_INFO *Config, CONST UINT8 Address[4], CONST UINT8 Mask[4],
                                CONST UINT8 Gateway[4]) {
  UINT32 Station = HostOrder(Address);
  UINT32 SubnetMask = HostOrder(Mask);
  UINT32 Router = HostOrder(Gateway);
  if (Station == 0 || SubnetMask == 0 || !IpIsValidHost(Station, SubnetMask) ||
      (Station & SubnetMask) != (Router & SubnetMask) || !IpIsValidHost(Router, SubnetMask)) {
    return EFI_INVALID_PARAMETER;
  }
  Config->ConfigSource = NIC_IP4_CONFIG_SOURCE_STATIC;
  Config->RouteTableSize = 2;
  InternalCopyMem(Config->StationAddress.Addr, Address, 4);
  InternalCopyMem(Config->SubnetMask.Addr, Mask, 4);
  EFI_IP4_ROUTE_TABLE *Routes = Config->RouteTable;
  NetworkOrder(Station & SubnetMask, Routes[0].SubnetAddress.Addr);
  InternalCopyMem(Routes[0].SubnetMask.Addr, Mask, 4);
  InternalSetMem(Routes[0].GatewayAddress.Addr, 4, 0);
  InternalSetMem(&Routes[1], sizeof(Routes[1]), 0);  // the default route
  InternalCopyMem(Routes[1].GatewayAddress.Addr, Gateway, 4);
  return EFI_SUCCESS;
}

static EFI_STATUS NicApplyAddress(CONST CHAR16 *NicName, BOOLEAN UseDhcp, CONST UINT8 Address[4], CONST UINT8 Mask[4],
                                  CONST UINT8 Gateway[4], BOOLEAN Permanent) {
  NicInfo *Nic = NicFindByName(NicName);
  if (Nic == NULL) {
    DebugPrint(DEBUG_ERROR, " There's no Nic founded! \n");
    return EFI_NOT_FOUND;
  }
  NIC_IP4_CONFIG_INFO *Config = NULL;
  // Room for exactly the two static routes; DHCP leaves RouteTableSize at 0.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, NIC_CONFIG_SIZE(2), (VOID **)&Config))) {
    DebugPrint(DEBUG_ERROR, "AllocatePool failed! \n");
    return EFI_OUT_OF_RESOURCES;
  }
  InternalSetMem(Config, NIC_CONFIG_SIZE(2), 0);
  Config->RouteTable = (EFI_IP4_ROUTE_TABLE *)(Config + 1);

  EFI_STATUS Status = EFI_SUCCESS;
  if (UseDhcp) {
    // Asking for DHCP again with the same Permanent setting returns EFI_ALREADY_STARTED without
    // writing anything.
    if (Nic->ConfigInfo != NULL && Nic->ConfigInfo->ConfigSource == NIC_IP4_CONFIG_SOURCE_DHCP &&
        Nic->ConfigInfo->Permanent == Permanent) {
      Status = EFI_ALREADY_STARTED;
    }
    Config->ConfigSource = NIC_IP4_CONFIG_SOURCE_DHCP;
  } else {
    Status = NicFillStatic(Config, Address, Mask, Gateway);
  }
  if (!EFI_ERROR(Status)) {
    InternalCopyMem(&Config->NicAddr, &Nic->NicAddress, sizeof(NIC_ADDR));
    Config->Permanent = Permanent;
    // NICs listed through the configuration protocol are set through it. Those from the HII way
    // have no protocol pointer and are written into their store.
    if (Nic->NicIp4Config != NULL) {
      Status = Nic->NicIp4Config->SetInfo(Nic->NicIp4Config, Config, TRUE);
    } else {
      Status = NicSetConfigByHii(Nic, Config);
    }
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "Status = %r\n", Status);
    } else {
      // The stack is only restarted after a successful write, and the restart's result is not
      // returned.
      NicStartIp4(Nic->Handle);
    }
  }
  gBS->FreePool(Config);
  return Status;
}

EFI_STATUS NicSetAddress(CONST CHAR16 *NicName, EFI_HANDLE ImageHandle, BOOLEAN UseDhcp, CONST UINT8 Address[4],
                         CONST UINT8 Mask[4], CONST UINT8 Gateway[4], BOOLEAN Permanent) {
  EFI_STATUS Status = NicApplyAddress(NicName, UseDhcp, Address, Mask, Gateway, Permanent);
  // The list is freed on every outcome, so the next operation rebuilds it.
  NicListFree();
  return Status;
}
