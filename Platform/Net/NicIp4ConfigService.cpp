/*
 * Serves one NIC's NIC IPv4 configuration protocol by passing each firmware call on to a SimNic.
 * The constructor fills the bound interface with thunks that recover this object from the This
 * pointer. GetName reports the NIC's name and MAC address, GetInfo copies out the stored record,
 * and SetInfo hands a new record to SimNic::Store. Rejected requests are recorded through
 * SimNetwork::Refuse.
 */
#include "Net/NicIp4ConfigService.h"

#include <cstring>

#include "Net/SimNetwork.h"
#include "Net/SimNic.h"

namespace sim {
namespace {

NicIp4ConfigService *Owner(EFI_NIC_IP4_CONFIG_PROTOCOL *self) {
  return Bound<EFI_NIC_IP4_CONFIG_PROTOCOL, NicIp4ConfigService>::From(self);
}

}  // namespace

// bound_.owner must be set before the interface is handed out, because every thunk reads it
// through Owner(This). The lambdas capture nothing, so they convert to the plain function pointers
// the protocol table holds.
NicIp4ConfigService::NicIp4ConfigService(SimNetwork &net, SimNic &nic) : net_(net), nic_(nic) {
  bound_.owner = this;
  bound_.iface.GetName = [](EFI_NIC_IP4_CONFIG_PROTOCOL *This, CHAR16 *Name, NIC_ADDR *Address) -> EFI_STATUS {
    return Owner(This)->GetName(Name, Address);
  };
  bound_.iface.GetInfo = [](EFI_NIC_IP4_CONFIG_PROTOCOL *This, UINTN *Length,
                            NIC_IP4_CONFIG_INFO *Config) -> EFI_STATUS { return Owner(This)->GetInfo(Length, Config); };
  bound_.iface.SetInfo = [](EFI_NIC_IP4_CONFIG_PROTOCOL *This, NIC_IP4_CONFIG_INFO *Config,
                            BOOLEAN Reconfigure) -> EFI_STATUS { return Owner(This)->SetInfo(Config, Reconfigure); };
}

EFI_STATUS NicIp4ConfigService::GetName(CHAR16 *name, NIC_ADDR *address) {
  if (name != nullptr) {
    std::u16string text = nic_.Name();
    // The name is copied with its terminating NUL, so "eth0" writes five CHAR16 units into the
    // caller's buffer.
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(CHAR16));
  }
  if (address != nullptr) {
    std::memset(address, 0, sizeof *address);
    // Type 1 and length 6 describe a six-byte MAC address, the same NicAddr that SimNic writes
    // into the record it builds at construction.
    address->Type = 1;
    address->Len = 6;
    std::memcpy(address->MacAddr.Addr, nic_.Mac(), 6);
  }
  return EFI_SUCCESS;
}

EFI_STATUS NicIp4ConfigService::GetInfo(UINTN *length, NIC_IP4_CONFIG_INFO *config) {
  if (length == nullptr) return net_.Refuse("NIC IPv4 config GetInfo: no length", EFI_INVALID_PARAMETER);
  // Variable() first runs SimNic::Update, so a DHCP lease that has just become due is already in
  // the record returned here.
  const std::vector<uint8_t> &stored = nic_.Variable();
  if (stored.empty()) return EFI_NOT_FOUND;
  // This is the size query: a short length or a NULL buffer reports the full record size, header
  // plus routes. For example, a static record with two routes needs NicConfigSize(2) bytes.
  if (*length < stored.size() || config == nullptr) {
    *length = stored.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(config, stored.data(), stored.size());
  // The stored RouteTable is null. Here it is pointed at the route entries copied right after the
  // header, inside the caller's own buffer.
  config->RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(config + 1);
  *length = stored.size();
  return EFI_SUCCESS;
}

EFI_STATUS NicIp4ConfigService::SetInfo(NIC_IP4_CONFIG_INFO *config, BOOLEAN reconfigure) {
  // Store fails when the routes would exceed NIC_IP4_CONFIG_BLOCK_SIZE, or when a nonzero route
  // count has no table. A NULL config removes the stored record and still succeeds.
  if (!nic_.Store(config, reconfigure != FALSE)) {
    return net_.Refuse("NIC IPv4 config SetInfo: more routes than the store holds", EFI_INVALID_PARAMETER);
  }
  return EFI_SUCCESS;
}

}  // namespace sim
