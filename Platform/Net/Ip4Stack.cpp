/*
 * Implements one NIC's IP4 service binding, whose children each expose an IP4 protocol, together
 * with the NIC's IP4 configuration protocol. Children and the configuration protocol share the
 * SimNic. Configure with the default address and ConfigStart both start the NIC, and each reports
 * a usable address only once the NIC is bound. Mode data comes from the NetModeData fillers, Poll
 * on any child drives the whole SimNetwork, and group, route and token calls are unsupported.
 */
#include "Net/Ip4Stack.h"

#include <cstring>

#include "Net/NetModeData.h"
#include "Net/SimNetwork.h"
#include "Net/SimNic.h"

namespace sim {
namespace {

// Recovers the Ip4Child whose bound_ member holds this IP4 interface.
Ip4Child *Child(EFI_IP4_PROTOCOL *self) { return Bound<EFI_IP4_PROTOCOL, Ip4Child>::From(self); }
Ip4Service *ConfigOwner(EFI_IP4_CONFIG_PROTOCOL *self) { return Bound<EFI_IP4_CONFIG_PROTOCOL, Ip4Service>::From(self); }

EFI_STATUS EFIAPI ThunkGetModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode,
                                   EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp, EFI_SIMPLE_NETWORK_MODE *Snp) {
  return Child(This)->GetModeData(Mode, Mnp, Snp);
}
EFI_STATUS EFIAPI ThunkConfigure(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Config) {
  return Child(This)->Configure(Config);
}
EFI_STATUS EFIAPI ThunkGroups(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ThunkRoutes(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *,
                              EFI_IPv4_ADDRESS *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ThunkToken(EFI_IP4_PROTOCOL *, EFI_IP4_COMPLETION_TOKEN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ThunkPoll(EFI_IP4_PROTOCOL *This) {
  Child(This)->Poll();
  return EFI_SUCCESS;
}

// One template is shared by every child: the same unsupported handler fills the three token slots,
// and each child pairs the template with its own pointer.
const EFI_IP4_PROTOCOL kIp4Template = {ThunkGetModeData, ThunkConfigure, ThunkGroups, ThunkRoutes,
                                       ThunkToken,       ThunkToken,     ThunkToken,  ThunkPoll};

}  // namespace

Ip4Child::Ip4Child(SimNetwork &net, SimNic &nic) : bound_{kIp4Template, this}, net_(net), nic_(nic) {}

EFI_STATUS Ip4Child::Configure(EFI_IP4_CONFIG_DATA *config) {
  // A null configuration resets the child so that it can be configured again.
  if (config == nullptr) {
    configured_ = false;
    return EFI_SUCCESS;
  }
  // Configuring again without a reset is refused.
  if (configured_) return net_.Refuse("IP4 Configure: the child is configured already", EFI_ACCESS_DENIED);
  configured_ = true;
  // Only the default-address case touches the NIC; otherwise the child is just marked configured
  // and nothing from config is kept.
  if (config->UseDefaultAddress) {
    nic_.Start();
    // The child stays configured and takes the default address once the
    // NIC has it.
    if (!nic_.Bound()) return EFI_NO_MAPPING;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Child::GetModeData(EFI_IP4_MODE_DATA *mode, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp,
                                 EFI_SIMPLE_NETWORK_MODE *snp) {
  if (mode != nullptr) {
    FillIp4ModeData(nic_, mode);
    // The child counts as configured only when it was configured and the NIC is bound, which
    // FillIp4ModeData reports in IsConfigured.
    mode->IsConfigured = configured_ && mode->IsConfigured;
  }
  if (mnp != nullptr) FillMnpConfigData(mnp);
  if (snp != nullptr) FillSnpMode(nic_, snp);
  return EFI_SUCCESS;
}

// Polling any child advances the whole simulated network, not only this NIC.
void Ip4Child::Poll() { net_.Poll(); }

// Both interfaces forward to this service through their Bound members.
Ip4Service::Ip4Service(SimNetwork &net, SimNic &nic) : net_(net), nic_(nic) {
  binding_.owner = this;
  binding_.iface.CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle) -> EFI_STATUS {
    return Bound<EFI_SERVICE_BINDING_PROTOCOL, Ip4Service>::From(This)->CreateChild(Handle);
  };
  binding_.iface.DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Handle) -> EFI_STATUS {
    return Bound<EFI_SERVICE_BINDING_PROTOCOL, Ip4Service>::From(This)->DestroyChild(Handle);
  };
  config_.owner = this;
  config_.iface.Start = [](EFI_IP4_CONFIG_PROTOCOL *This, EFI_EVENT Done, EFI_EVENT Reconfig) -> EFI_STATUS {
    return ConfigOwner(This)->ConfigStart(Done, Reconfig);
  };
  config_.iface.Stop = [](EFI_IP4_CONFIG_PROTOCOL *This) -> EFI_STATUS { return ConfigOwner(This)->ConfigStop(); };
  config_.iface.GetData = [](EFI_IP4_CONFIG_PROTOCOL *This, UINTN *Size, EFI_IP4_IPCONFIG_DATA *Data) -> EFI_STATUS {
    return ConfigOwner(This)->ConfigGetData(Size, Data);
  };
}

EFI_STATUS Ip4Service::CreateChild(EFI_HANDLE *handle) {
  if (handle == nullptr) return net_.Refuse("IP4 CreateChild: no handle pointer", EFI_INVALID_PARAMETER);
  auto child = std::make_unique<Ip4Child>(net_, nic_);
  // A non-null *handle adds the protocol to that handle, while a null one gets a new handle. If
  // installation fails, the new child is freed when child goes out of scope.
  EFI_HANDLE installed = *handle;
  EFI_STATUS status = net_.BootServices()->InstallProtocolInterface(&installed, &gEfiIp4ProtocolGuid,
                                                                    EFI_NATIVE_INTERFACE, child->Interface());
  if (EFI_ERROR(status)) return status;
  child->handle = installed;
  *handle = installed;
  children_.push_back(std::move(child));
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Service::DestroyChild(EFI_HANDLE handle) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->handle != handle) continue;
    // The protocol is uninstalled before the child is erased, and a failed uninstall leaves the
    // child in place, since the installed interface points into it.
    EFI_STATUS status =
        net_.BootServices()->UninstallProtocolInterface(handle, &gEfiIp4ProtocolGuid, children_[i]->Interface());
    if (EFI_ERROR(status)) return status;
    children_.erase(children_.begin() + std::ptrdiff_t(i));
    return EFI_SUCCESS;
  }
  return net_.Refuse("IP4 DestroyChild: not a child of this service", EFI_UNSUPPORTED);
}

EFI_STATUS Ip4Service::ConfigStart(EFI_EVENT done, EFI_EVENT reconfig) {
  // A second Start without a Stop is refused.
  if (configStarted_) return net_.Refuse("IP4 config Start: started already", EFI_ALREADY_STARTED);
  configStarted_ = true;
  nic_.Start();
  // done is completed here only if the NIC is already bound.
  if (nic_.Bound()) net_.CompleteToken(done);
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Service::ConfigStop() {
  // Stop only clears the flag; the NIC keeps running.
  if (!configStarted_) return EFI_NOT_STARTED;
  configStarted_ = false;
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Service::ConfigGetData(UINTN *size, EFI_IP4_IPCONFIG_DATA *data) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (!nic_.Started()) return EFI_NOT_STARTED;
  if (!nic_.Bound()) return EFI_NOT_READY;
  // The data and its route table share one buffer: with 2 routes, needed is
  // sizeof(EFI_IP4_IPCONFIG_DATA) plus two route entries, and a smaller size or a null data gets
  // that figure back.
  UINTN needed = sizeof(EFI_IP4_IPCONFIG_DATA) + nic_.RouteCount() * sizeof(EFI_IP4_ROUTE_TABLE);
  if (*size < needed || data == nullptr) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memset(data, 0, needed);
  uint32_t a = nic_.Address(), m = nic_.Mask();
  // Addresses are integers with the first octet in the top byte, so 0x0A000002 becomes 10, 0, 0,
  // 2.
  for (int i = 0; i < 4; ++i) {
    data->StationAddress.Addr[i] = uint8_t(a >> (24 - 8 * i));
    data->SubnetMask.Addr[i] = uint8_t(m >> (24 - 8 * i));
  }
  data->RouteTableSize = nic_.RouteCount();
  // RouteTable points just past the header inside the caller's buffer, where the routes are then
  // copied.
  data->RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(data + 1);
  std::memcpy(data->RouteTable, nic_.Routes(), nic_.RouteCount() * sizeof(EFI_IP4_ROUTE_TABLE));
  *size = needed;
  return EFI_SUCCESS;
}

}  // namespace sim
