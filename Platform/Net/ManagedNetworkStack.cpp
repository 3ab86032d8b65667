/*
 * Implements one NIC's managed network service binding, whose children expose a managed network
 * protocol that is never configured. GetModeData fills the NIC's records but returns
 * EFI_NOT_STARTED, the token and Poll calls return EFI_NOT_STARTED, and Configure and the
 * multicast and group calls are unsupported. The binding installs children on handles, removes
 * them again, and keeps them in children_.
 */
#include "Net/ManagedNetworkStack.h"

#include "Net/NetModeData.h"
#include "Net/SimNetwork.h"

namespace sim {
namespace {

// Recovers the service whose Bound member holds this child's interface; every child points back at
// the same service.
ManagedNetworkService *Owner(EFI_MANAGED_NETWORK_PROTOCOL *self) {
  return Bound<EFI_MANAGED_NETWORK_PROTOCOL, ManagedNetworkService>::From(self);
}

EFI_STATUS EFIAPI ThunkGetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config,
                                   EFI_SIMPLE_NETWORK_MODE *Snp) {
  // The records are filled even though the status is EFI_NOT_STARTED, the status of a child never
  // configured; Snp describes the NIC behind the child's service.
  if (Config != nullptr) FillMnpConfigData(Config);
  if (Snp != nullptr) FillSnpMode(Owner(This)->Nic(), Snp);
  return EFI_NOT_STARTED;  // the child is never configured
}
EFI_STATUS EFIAPI ThunkConfigure(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ThunkMcast(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_IP_ADDRESS *, EFI_MAC_ADDRESS *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ThunkGroups(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_MAC_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ThunkToken(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *) {
  return EFI_NOT_STARTED;
}
EFI_STATUS EFIAPI ThunkPoll(EFI_MANAGED_NETWORK_PROTOCOL *) { return EFI_NOT_STARTED; }

// The same handler fills the three token slots.
const EFI_MANAGED_NETWORK_PROTOCOL kMnpTemplate = {ThunkGetModeData, ThunkConfigure, ThunkMcast, ThunkGroups,
                                                   ThunkToken,       ThunkToken,     ThunkToken, ThunkPoll};

}  // namespace

ManagedNetworkService::ManagedNetworkService(SimNetwork &net, SimNic &nic) : net_(net), nic_(nic) {
  binding_.owner = this;
  binding_.iface.CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle) -> EFI_STATUS {
    return Bound<EFI_SERVICE_BINDING_PROTOCOL, ManagedNetworkService>::From(This)->CreateChild(Handle);
  };
  binding_.iface.DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Handle) -> EFI_STATUS {
    return Bound<EFI_SERVICE_BINDING_PROTOCOL, ManagedNetworkService>::From(This)->DestroyChild(Handle);
  };
}

EFI_STATUS ManagedNetworkService::CreateChild(EFI_HANDLE *handle) {
  if (handle == nullptr) return net_.Refuse("MNP CreateChild: no handle pointer", EFI_INVALID_PARAMETER);
  // The child's interface is the template bound to this service, and its handle stays null until
  // installation succeeds.
  auto child = std::make_unique<Child>(Child{{kMnpTemplate, this}, nullptr});
  // A non-null *handle adds the protocol to that handle, while a null one gets a new handle; on
  // failure the child is freed with the unique_ptr.
  EFI_HANDLE installed = *handle;
  EFI_STATUS status = net_.BootServices()->InstallProtocolInterface(&installed, &gEfiManagedNetworkProtocolGuid,
                                                                    EFI_NATIVE_INTERFACE, &child->bound.iface);
  if (EFI_ERROR(status)) return status;
  child->handle = installed;
  *handle = installed;
  children_.push_back(std::move(child));
  return EFI_SUCCESS;
}

EFI_STATUS ManagedNetworkService::DestroyChild(EFI_HANDLE handle) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->handle != handle) continue;
    // The protocol is uninstalled before the child is erased, and a failed uninstall keeps the
    // child, since the interface lives inside it.
    EFI_STATUS status = net_.BootServices()->UninstallProtocolInterface(handle, &gEfiManagedNetworkProtocolGuid,
                                                                        &children_[i]->bound.iface);
    if (EFI_ERROR(status)) return status;
    children_.erase(children_.begin() + std::ptrdiff_t(i));
    return EFI_SUCCESS;
  }
  // A handle that matches no child is refused.
  return net_.Refuse("MNP DestroyChild: not a child of this service", EFI_UNSUPPORTED);
}

}  // namespace sim
