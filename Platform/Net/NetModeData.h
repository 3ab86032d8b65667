// The mode records the network protocols report for a NIC.
#pragma once

#include "Net/SimNic.h"

#include <Protocol/Ip4.h>

namespace sim {

// IsConfigured tells whether the NIC has its default address: a child that
// uses the default address is usable once it is there.
void FillIp4ModeData(SimNic &nic, EFI_IP4_MODE_DATA *out);
void FillMnpConfigData(EFI_MANAGED_NETWORK_CONFIG_DATA *out);
void FillSnpMode(SimNic &nic, EFI_SIMPLE_NETWORK_MODE *out);

}  // namespace sim
