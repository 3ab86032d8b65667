// The IP4 service binding of one NIC with its children (Configure, Poll,
// GetModeData), and the NIC's IP4 configuration protocol.
#pragma once

#include <memory>
#include <vector>

#include "Net/ProtocolBinding.h"

#include <Protocol/Ip4Config.h>
#include <Protocol/ServiceBinding.h>

namespace sim {

class SimNetwork;
class SimNic;

// One IP4 child: its interface is bound_'s iface, which Ip4Service installs on handle.
class Ip4Child {
 public:
  Ip4Child(SimNetwork &net, SimNic &nic);
  EFI_IP4_PROTOCOL *Interface() { return &bound_.iface; }
  // Set by Ip4Service::CreateChild after installation, and DestroyChild finds children by it.
  EFI_HANDLE handle = nullptr;

  EFI_STATUS Configure(EFI_IP4_CONFIG_DATA *config);
  EFI_STATUS GetModeData(EFI_IP4_MODE_DATA *mode, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp, EFI_SIMPLE_NETWORK_MODE *snp);
  void Poll();

 private:
  Bound<EFI_IP4_PROTOCOL, Ip4Child> bound_;
  SimNetwork &net_;
  SimNic &nic_;
  // Set by any non-null Configure that gets past the already-configured check, even one returning
  // EFI_NO_MAPPING, and cleared by Configure(nullptr).
  bool configured_ = false;
};

// The IP4 service binding and configuration protocol of one NIC; the service owns its children.
class Ip4Service {
 public:
  Ip4Service(SimNetwork &net, SimNic &nic);
  EFI_SERVICE_BINDING_PROTOCOL *Binding() { return &binding_.iface; }
  EFI_IP4_CONFIG_PROTOCOL *Config() { return &config_.iface; }
  EFI_STATUS CreateChild(EFI_HANDLE *handle);
  EFI_STATUS DestroyChild(EFI_HANDLE handle);
  size_t Children() const { return children_.size(); }

  EFI_STATUS ConfigStart(EFI_EVENT done, EFI_EVENT reconfig);
  EFI_STATUS ConfigStop();
  EFI_STATUS ConfigGetData(UINTN *size, EFI_IP4_IPCONFIG_DATA *data);

 private:
  Bound<EFI_SERVICE_BINDING_PROTOCOL, Ip4Service> binding_;
  Bound<EFI_IP4_CONFIG_PROTOCOL, Ip4Service> config_;
  SimNetwork &net_;
  SimNic &nic_;
  // Makes ConfigStart refuse a second call until ConfigStop.
  bool configStarted_ = false;
  // Children sit behind unique_ptr, so their installed interfaces keep their addresses as the
  // vector changes.
  std::vector<std::unique_ptr<Ip4Child>> children_;
};

}  // namespace sim
