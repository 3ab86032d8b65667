// The HII side of the NICs' configuration: the configuration routing
// protocol and, per NIC, a configuration store child (HII configuration
// access protocol and a device path ending in a vendor node with the
// variable's GUID) that the NIC's managed network service binding lists as
// its child. The store serves "EfiNicIp4ConfigVariable" as a 252-byte
// block in configuration strings ("...&OFFSET=0&WIDTH=fc&VALUE=...",
// VALUE's bytes last to first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Net/ProtocolBinding.h"

#include <Protocol/HiiConfigAccess.h>

namespace sim {

class SimNetwork;
class SimNic;

class HiiConfigStore {
 public:
  explicit HiiConfigStore(SimNetwork &net);
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() { return &routing_.iface; }

  // Adds the store of a NIC: a child handle with the access protocol and
  // its device path, opened by the NIC's managed network binding as its
  // child.
  void AddNic(SimNic &nic, EFI_HANDLE nicHandle);
  // Device path of a NIC's handle (a MAC address node).
  static std::vector<uint8_t> NicDevicePath(const SimNic &nic);

  EFI_STATUS ExtractConfig(const CHAR16 *request, EFI_STRING *progress, EFI_STRING *results);
  EFI_STATUS RouteConfig(const CHAR16 *configuration, EFI_STRING *progress);
  EFI_STATUS BlockToConfig(const CHAR16 *request, const UINT8 *block, UINTN blockSize, EFI_STRING *config,
                           EFI_STRING *progress);
  EFI_STATUS ConfigToBlock(const CHAR16 *response, UINT8 *block, UINTN *blockSize, EFI_STRING *progress);

 private:
  struct Store {
    SimNic *nic;
    EFI_HANDLE handle;
    std::vector<uint8_t> path;
    std::string pathHex;
    Bound<EFI_HII_CONFIG_ACCESS_PROTOCOL, HiiConfigStore> access;
  };
  Store *FindStore(const std::string &text);
  EFI_STRING PoolString(const std::string &text);

  Bound<EFI_HII_CONFIG_ROUTING_PROTOCOL, HiiConfigStore> routing_;
  SimNetwork &net_;
  std::vector<std::unique_ptr<Store>> stores_;
};

}  // namespace sim
