/*
 * Fills the IP4, managed network and simple network mode records from a SimNic's state. Each
 * filler zeroes its record first, so any field it leaves alone reads as zero or FALSE.
 * FillIp4ModeData reports addresses and routes only once the NIC is bound, and FillMnpConfigData
 * takes no NIC and gives the same values for every one.
 */
#include "Net/NetModeData.h"

#include <cstring>

namespace sim {
namespace {

// Writes the first octet from the top byte, so 0x0A000002 becomes 10, 0, 0, 2.
void PutAddress(EFI_IPv4_ADDRESS *out, uint32_t value) {
  out->Addr[0] = uint8_t(value >> 24);
  out->Addr[1] = uint8_t(value >> 16);
  out->Addr[2] = uint8_t(value >> 8);
  out->Addr[3] = uint8_t(value);
}

}  // namespace

void FillIp4ModeData(SimNic &nic, EFI_IP4_MODE_DATA *out) {
  std::memset(out, 0, sizeof *out);
  bool bound = nic.Bound();
  out->IsStarted = nic.Started();
  out->MaxPacketSize = 1480;
  out->ConfigData.DefaultProtocol = 6;
  out->ConfigData.UseDefaultAddress = TRUE;
  out->ConfigData.TimeToLive = 128;
  // An unbound NIC leaves address, mask and routes zero from the memset.
  if (bound) {
    PutAddress(&out->ConfigData.StationAddress, nic.Address());
    PutAddress(&out->ConfigData.SubnetMask, nic.Mask());
    out->RouteCount = nic.RouteCount();
    // RouteTable points at the array nic.Routes() returns; nothing is copied.
    out->RouteTable = const_cast<EFI_IP4_ROUTE_TABLE *>(nic.Routes());
  }
  out->IsConfigured = bound;
}

void FillMnpConfigData(EFI_MANAGED_NETWORK_CONFIG_DATA *out) {
  std::memset(out, 0, sizeof *out);
  out->ProtocolTypeFilter = 0x0800;
  out->EnableUnicastReceive = TRUE;
  out->EnableBroadcastReceive = TRUE;
}

void FillSnpMode(SimNic &nic, EFI_SIMPLE_NETWORK_MODE *out) {
  std::memset(out, 0, sizeof *out);
  out->State = EfiSimpleNetworkInitialized;
  out->HwAddressSize = 6;
  out->MediaHeaderSize = 14;
  out->MaxPacketSize = 1500;
  out->MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  // The MAC fills both the current and the permanent address, in line with MacAddressChangeable
  // being FALSE.
  std::memcpy(out->CurrentAddress.Addr, nic.Mac(), 6);
  std::memcpy(out->PermanentAddress.Addr, nic.Mac(), 6);
  std::memset(out->BroadcastAddress.Addr, 0xFF, 6);
  out->IfType = NET_IFTYPE_ETHERNET;
  out->MacAddressChangeable = FALSE;
  out->MultipleTxSupported = TRUE;
  out->MediaPresentSupported = TRUE;
  out->MediaPresent = TRUE;
}

}  // namespace sim
