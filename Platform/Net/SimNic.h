// One network interface of the simulated board: its hardware address, the
// address configuration in force (none, acquiring by DHCP, bound), the
// DHCP plan that decides what the simulated DHCP server offers and when
// (virtual time), and its stored configuration ("EfiNicIp4ConfigVariable").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Net/NetSettings.h"

#include <Protocol/Ip4Config.h>
#include <Protocol/NicIp4Config.h>

namespace sim {

class VirtualClock;

class SimNic {
 public:
  SimNic(unsigned index, const DhcpPlan &plan, const StoredNicConfig &stored, VirtualClock &clock);

  unsigned Index() const { return index_; }
  std::u16string Name() const;
  const uint8_t *Mac() const { return mac_; }

  // The default address configuration starts on first use (a child that
  // uses the default address): from the stored configuration, DHCP when
  // there is none.
  void Start();
  bool Started() const { return started_; }
  // Settles what has become due by now (a DHCP offer).
  void Update();
  // The interface has its address.
  bool Bound() { Update(); return bound_; }
  bool AcquiringByDhcp() { Update(); return started_ && dhcp_ && !bound_; }
  uint32_t Address() const { return address_; }  // host order
  uint32_t Mask() const { return mask_; }
  uint32_t Gateway() const { return gateway_; }
  // Routes in force, in the layout the IP4 mode data points at.
  const EFI_IP4_ROUTE_TABLE *Routes() const { return routes_.data(); }
  uint32_t RouteCount() const { return uint32_t(routes_.size()); }

  // The stored configuration record with its routes right after it (the
  // layout the NIC IPv4 configuration protocol hands out); empty when the
  // interface has none. While DHCP holds a lease, it carries the lease.
  const std::vector<uint8_t> &Variable() { Update(); return variable_; }
  // Replaces the stored record (routes read through its RouteTable
  // pointer); NULL removes it. Reconfigure applies it at once.
  bool Store(const NIC_IP4_CONFIG_INFO *config, bool reconfigure);
  // Replaces the stored bytes as they are, without checks (how a test puts
  // a damaged record into the store).
  void SetVariableBytes(const std::vector<uint8_t> &bytes) { variable_ = bytes; }

  // Counters.
  unsigned DhcpStarts() const { return dhcpStarts_; }
  unsigned StaticApplies() const { return staticApplies_; }

 private:
  void StartDhcp();
  void BindStatic(uint32_t address, uint32_t mask, uint32_t gateway);
  void Unbind();
  void SetRoutes(uint32_t address, uint32_t mask, uint32_t gateway);
  void WriteLeaseIntoVariable();
  void ApplyVariable();

  unsigned index_;
  uint8_t mac_[6];
  DhcpPlan plan_;
  VirtualClock &clock_;
  bool started_ = false;
  bool dhcp_ = false;
  bool bound_ = false;
  uint64_t dhcpStartNs_ = 0;
  uint32_t address_ = 0, mask_ = 0, gateway_ = 0;
  std::vector<EFI_IP4_ROUTE_TABLE> routes_;
  std::vector<uint8_t> variable_;
  unsigned dhcpStarts_ = 0;
  unsigned staticApplies_ = 0;
};

// The configuration record's size with RouteCount routes after it.
constexpr size_t NicConfigSize(uint32_t routeCount) {
  return sizeof(NIC_IP4_CONFIG_INFO) + routeCount * sizeof(EFI_IP4_ROUTE_TABLE);
}

}  // namespace sim
