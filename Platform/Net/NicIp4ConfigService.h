// The NIC IPv4 configuration protocol of one NIC: its name and hardware
// address, and its stored configuration (read, replaced, applied).
#pragma once

#include "Net/ProtocolBinding.h"

#include <Protocol/NicIp4Config.h>

namespace sim {

class SimNetwork;
class SimNic;

class NicIp4ConfigService {
 public:
  NicIp4ConfigService(SimNetwork &net, SimNic &nic);
  EFI_NIC_IP4_CONFIG_PROTOCOL *Interface() { return &bound_.iface; }

  EFI_STATUS GetName(CHAR16 *name, NIC_ADDR *address);
  EFI_STATUS GetInfo(UINTN *length, NIC_IP4_CONFIG_INFO *config);
  EFI_STATUS SetInfo(NIC_IP4_CONFIG_INFO *config, BOOLEAN reconfigure);

 private:
  Bound<EFI_NIC_IP4_CONFIG_PROTOCOL, NicIp4ConfigService> bound_;
  SimNetwork &net_;
  SimNic &nic_;
};

}  // namespace sim
