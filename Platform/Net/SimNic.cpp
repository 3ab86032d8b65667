/*
 * Keeps one NIC's address state and its stored configuration record. Start applies the record
 * once: a static record binds at once, and anything else starts DHCP. Update grants the DHCP offer
 * once the virtual clock reaches the start time plus the plan's delay. The record is a
 * NIC_IP4_CONFIG_INFO header followed directly by its route entries. It is built in the
 * constructor, replaced by Store, and rewritten with the lease when a stored DHCP record gets one.
 * Addresses are held in host order and written most significant byte first.
 */
#include "Net/SimNic.h"

#include <cstring>

#include "Core/VirtualClock.h"

namespace sim {
namespace {

// The most significant byte goes first, so 0xC0A80101 is written as 192, 168, 1, 1.
void PutAddress(EFI_IPv4_ADDRESS *out, uint32_t value) {
  out->Addr[0] = uint8_t(value >> 24);
  out->Addr[1] = uint8_t(value >> 16);
  out->Addr[2] = uint8_t(value >> 8);
  out->Addr[3] = uint8_t(value);
}

// This is the inverse of PutAddress, turning the four bytes back into a host-order value.
uint32_t GetAddress(const EFI_IPv4_ADDRESS &in) {
  return (uint32_t(in.Addr[0]) << 24) | (uint32_t(in.Addr[1]) << 16) | (uint32_t(in.Addr[2]) << 8) | in.Addr[3];
}

}  // namespace

SimNic::SimNic(unsigned index, const DhcpPlan &plan, const StoredNicConfig &stored, VirtualClock &clock)
    : index_(index), mac_{0x02, 0x00, 0x00, 0x00, 0x00, uint8_t(1 + index)}, plan_(plan), clock_(clock) {
  // With Kind::None, variable_ stays empty. GetInfo then reports EFI_NOT_FOUND, and Start falls
  // through to DHCP.
  if (stored.kind == StoredNicConfig::Kind::None) return;
  // A static record gets two route entries, the directly attached subnet and the default route
  // through the gateway. A DHCP record starts with none.
  std::vector<uint8_t> record(NicConfigSize(stored.kind == StoredNicConfig::Kind::Static ? 2 : 0), 0);
  NIC_IP4_CONFIG_INFO *config = reinterpret_cast<NIC_IP4_CONFIG_INFO *>(record.data());
  config->NicAddr.Type = 1;
  config->NicAddr.Len = 6;
  std::memcpy(config->NicAddr.MacAddr.Addr, mac_, 6);
  if (stored.kind == StoredNicConfig::Kind::Static) {
    config->ConfigSource = NIC_IP4_CONFIG_SOURCE_STATIC;
    PutAddress(&config->StationAddress, stored.address);
    PutAddress(&config->SubnetMask, stored.mask);
    config->RouteTableSize = 2;
    EFI_IP4_ROUTE_TABLE *routes = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(config + 1);
    PutAddress(&routes[0].SubnetAddress, stored.address & stored.mask);
    PutAddress(&routes[0].SubnetMask, stored.mask);
    PutAddress(&routes[1].GatewayAddress, stored.gateway);
  } else {
    config->ConfigSource = NIC_IP4_CONFIG_SOURCE_DHCP;
  }
  variable_ = record;
}

// The index is added to '0' as one character. Since nicCount never exceeds kMaxNics, names run
// from eth0 to eth3.
std::u16string SimNic::Name() const { return u"eth" + std::u16string(1, char16_t(u'0' + index_)); }

void SimNic::Start() {
  // Only the first call applies the record. A later child using the default address does not
  // restart DHCP or rebind.
  if (started_) return;
  started_ = true;
  ApplyVariable();
}

void SimNic::ApplyVariable() {
  // A record shorter than the header, or one that is not static, leads to DHCP. This also covers
  // bytes placed by SetVariableBytes.
  if (variable_.size() >= sizeof(NIC_IP4_CONFIG_INFO)) {
    const NIC_IP4_CONFIG_INFO *config = reinterpret_cast<const NIC_IP4_CONFIG_INFO *>(variable_.data());
    if (config->ConfigSource == NIC_IP4_CONFIG_SOURCE_STATIC) {
      uint32_t gateway = 0;
      const EFI_IP4_ROUTE_TABLE *routes = reinterpret_cast<const EFI_IP4_ROUTE_TABLE *>(config + 1);
      uint32_t routeCount = config->RouteTableSize;
      // If RouteTableSize claims more entries than the bytes hold, the routes are ignored and the
      // gateway stays 0.
      if (NicConfigSize(routeCount) > variable_.size()) routeCount = 0;
      for (uint32_t i = 0; i < routeCount; ++i) {
        // The gateway comes from an entry whose subnet address is 0, that is, a default route.
        // When several match, the last one wins.
        if (GetAddress(routes[i].SubnetAddress) == 0) gateway = GetAddress(routes[i].GatewayAddress);
      }
      // BindStatic rebuilds the two routes from the address, mask and gateway, so any other stored
      // route entries are not put in force.
      BindStatic(GetAddress(config->StationAddress), GetAddress(config->SubnetMask), gateway);
      return;
    }
  }
  StartDhcp();
}

void SimNic::StartDhcp() {
  // Unbind clears any earlier address, so AcquiringByDhcp reports true until the offer becomes
  // due.
  Unbind();
  dhcp_ = true;
  // The offer delay is measured from this moment, so each restart of DHCP restarts the wait.
  dhcpStartNs_ = clock_.NowNs();
  ++dhcpStarts_;
}

void SimNic::BindStatic(uint32_t address, uint32_t mask, uint32_t gateway) {
  dhcp_ = false;
  bound_ = true;
  address_ = address;
  mask_ = mask;
  gateway_ = gateway;
  SetRoutes(address, mask, gateway);
  ++staticApplies_;
}

void SimNic::Unbind() {
  bound_ = false;
  address_ = mask_ = gateway_ = 0;
  routes_.clear();
}

void SimNic::SetRoutes(uint32_t address, uint32_t mask, uint32_t gateway) {
  routes_.assign(2, EFI_IP4_ROUTE_TABLE{});
  PutAddress(&routes_[0].SubnetAddress, address & mask);
  PutAddress(&routes_[0].SubnetMask, mask);
  PutAddress(&routes_[1].GatewayAddress, gateway);
}

void SimNic::Update() {
  // A plan of "never" leaves a started NIC acquiring forever, because this early return keeps
  // bound_ false.
  if (!started_ || !dhcp_ || bound_ || !plan_.offers) return;
  // For example, a delay of 2 s with DHCP started at 5e9 ns makes the offer due at 7e9 ns.
  uint64_t due = dhcpStartNs_ + uint64_t(plan_.delaySeconds * 1e9);
  if (clock_.NowNs() < due) return;
  bound_ = true;
  address_ = plan_.address;
  mask_ = plan_.mask;
  gateway_ = plan_.gateway;
  SetRoutes(address_, mask_, gateway_);
  WriteLeaseIntoVariable();
}

// A stored DHCP configuration reports the lease it holds.
void SimNic::WriteLeaseIntoVariable() {
  // With no stored record, or a static one, the lease exists only in the address state and not in
  // the record.
  if (variable_.size() < sizeof(NIC_IP4_CONFIG_INFO)) return;
  NIC_IP4_CONFIG_INFO header;
  std::memcpy(&header, variable_.data(), sizeof header);
  if (header.ConfigSource != NIC_IP4_CONFIG_SOURCE_DHCP) return;
  // The record is resized to the header plus exactly two routes, which drops any route entries it
  // carried before.
  variable_.assign(NicConfigSize(2), 0);
  PutAddress(&header.StationAddress, address_);
  PutAddress(&header.SubnetMask, mask_);
  header.RouteTableSize = 2;
  // The stored pointer stays null; GetInfo repoints it at the inline routes when it copies the
  // record out.
  header.RouteTable = nullptr;
  std::memcpy(variable_.data(), &header, sizeof header);
  std::memcpy(variable_.data() + sizeof header, routes_.data(), 2 * sizeof(EFI_IP4_ROUTE_TABLE));
}

bool SimNic::Store(const NIC_IP4_CONFIG_INFO *config, bool reconfigure) {
  if (config == nullptr) {
    variable_.clear();
  } else {
    uint32_t routeCount = config->RouteTableSize;
    // A record whose routes would not fit in NIC_IP4_CONFIG_BLOCK_SIZE is refused, and the old
    // record is left untouched.
    if (NicConfigSize(routeCount) > NIC_IP4_CONFIG_BLOCK_SIZE) return false;
    if (routeCount > 0 && config->RouteTable == nullptr) return false;
    std::vector<uint8_t> record(NicConfigSize(routeCount), 0);
    std::memcpy(record.data(), config, sizeof(NIC_IP4_CONFIG_INFO));
    // Routes are copied inline after the header and the pointer is nulled, so the stored record
    // never points into caller memory.
    reinterpret_cast<NIC_IP4_CONFIG_INFO *>(record.data())->RouteTable = nullptr;
    if (routeCount > 0) {
      std::memcpy(record.data() + sizeof(NIC_IP4_CONFIG_INFO), config->RouteTable,
                  routeCount * sizeof(EFI_IP4_ROUTE_TABLE));
    }
    variable_ = record;
  }
  // Reconfigure also sets started_, so a later Start does not apply the record a second time.
  // Without it, a new record waits for Start, or is not applied at all if the NIC has already
  // started.
  if (reconfigure) {
    started_ = true;
    ApplyVariable();
  }
  return true;
}

}  // namespace sim
