// The board address procedure: DHCP on eth0, then the fixed address
// x.y.z.6/24 with gateway x.y.z.1 in the subnet DHCP gave, applied and
// saved in the system parameter area. Without an address from DHCP nothing is applied or saved.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NetState.h"
#include "NicList.h"

#define NET_DHCP_WAIT_US 10000000u
#define NET_DHCP_CHECKS 4
#define NET_BOARD_HOST_BYTE 6

static CONST CHAR16 mBoardNic[] = u"eth0";

static BOOLEAN IsUsableAddress(CONST UINT8 Address[4]) {
  BOOLEAN AllZero = (Address[0] | Address[1] | Address[2] | Address[3]) == 0;
  BOOLEAN AllOnes = (Address[0] & Address[1] & Address[2] & Address[3]) == 0xFF;
  return !AllZero && !AllOnes;
}

static UINT32 HostOrder(CONST UINT8 Address[4]) {
  return ((UINT32)Address[0] << 24) | ((UINT32)Address[1] << 16) | ((UINT32)Address[2] << 8) | Address[3];
}

static EFI_STATUS NicStartDhcpInForce(EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = NicListBuild(ImageHandle);
  if (EFI_ERROR(Status)) return Status;
  NicInfo *Nic = NicFindByName(mBoardNic);
  if (Nic != NULL) NicStartIp4(Nic->Handle);
  NicListFree();
  return Nic == NULL ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS NetConfigureBoardAddress(VOID) {
  NET_STATE *Net = NetState();
  if (Net == NULL) return EFI_NOT_STARTED;
  static CONST UINT8 None[4] = {0, 0, 0, 0};

  EFI_STATUS Status = NicListBuild(Net->ImageHandle);
  if (EFI_ERROR(Status)) return Status;
  Status = NicSetAddress(mBoardNic, Net->ImageHandle, TRUE, None, None, None, FALSE);
  if (Status == EFI_ALREADY_STARTED) {
    // The NIC is set to DHCP already (an earlier run kept an offer that
    // ended in .6): that is where this step wants it, so only make the
    // stack bring the address up.
    Status = NicStartDhcpInForce(Net->ImageHandle);
  }
  if (EFI_ERROR(Status)) return Status;
  gBS->Stall(NET_DHCP_WAIT_US);

  UINT8 Address[4] = {0, 0, 0, 0};
  UINT8 Mask[4] = {0, 0, 0, 0};
  UINT8 Gateway[4] = {0, 0, 0, 0};
  for (UINT32 Check = 0; Check < NET_DHCP_CHECKS; Check++) {
    EFI_STATUS BuildStatus = NicListBuild(Net->ImageHandle);
    if (EFI_ERROR(BuildStatus)) return BuildStatus;
    NicGetConfig(Address, Mask, Gateway);
    if (IsUsableAddress(Address)) break;
    DebugPrint(DEBUG_ERROR, "Waitting ...\n");
    gBS->Stall(NET_DHCP_WAIT_US);
  }
  if (!IsUsableAddress(Address)) {
    NicListFree();
    DebugPrint(DEBUG_ERROR, "No address from DHCP, the board address is left unset\n");
    return EFI_TIMEOUT;
  }

  if (Address[3] != NET_BOARD_HOST_BYTE) {
    Address[3] = NET_BOARD_HOST_BYTE;
    Mask[0] = Mask[1] = Mask[2] = 255;
    Mask[3] = 0;
    Gateway[0] = Address[0];
    Gateway[1] = Address[1];
    Gateway[2] = Address[2];
    Gateway[3] = 1;
    Status = NicSetAddress(mBoardNic, Net->ImageHandle, FALSE, Address, Mask, Gateway, FALSE);
    if (EFI_ERROR(Status)) return Status;
  } else {
    NicListFree();  // DHCP gave the board's address itself: it stays a DHCP configuration
  }

  UINT32 HostAddress = HostOrder(Address);
  DebugPrint(DEBUG_ERROR, "IpForSave.v4.Addr:%x.%x.%x.%x\n", Address[0], Address[1], Address[2], Address[3]);
  DebugPrint(DEBUG_ERROR, "dwIP = %x\n", HostAddress);
  // The area keeps the address only; its own failures are printed by it.
  InitBoardParamAreas();
  if (Drv_SetNeIp(HostAddress) != 0) {
    DebugPrint(DEBUG_ERROR, "Save SPIP.........................................failed\n");
  }
  return Status;
}
