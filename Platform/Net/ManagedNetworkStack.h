// The managed network service binding of one NIC; its children report the
// interface's mode (and, never configured here, EFI_NOT_STARTED).
#pragma once

#include <memory>
#include <vector>

#include "Net/ProtocolBinding.h"

#include <Protocol/ManagedNetwork.h>

namespace sim {

class SimNetwork;
class SimNic;

class ManagedNetworkService {
 public:
  ManagedNetworkService(SimNetwork &net, SimNic &nic);
  EFI_SERVICE_BINDING_PROTOCOL *Binding() { return &binding_.iface; }
  EFI_STATUS CreateChild(EFI_HANDLE *handle);
  EFI_STATUS DestroyChild(EFI_HANDLE handle);
  size_t Children() const { return children_.size(); }

  struct Child {
    Bound<EFI_MANAGED_NETWORK_PROTOCOL, ManagedNetworkService> bound;
    EFI_HANDLE handle;
  };
  SimNic &Nic() { return nic_; }

 private:
  Bound<EFI_SERVICE_BINDING_PROTOCOL, ManagedNetworkService> binding_;
  SimNetwork &net_;
  SimNic &nic_;
  std::vector<std::unique_ptr<Child>> children_;
};

}  // namespace sim
