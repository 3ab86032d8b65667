/*
 * Builds and drives the simulated board network. The constructor creates one SimNic per configured
 * NIC. Install publishes each NIC's services, plus one HII routing protocol, through boot
 * services. Poll settles due DHCP offers, lets every TCP4 child make progress, waits briefly on
 * host sockets when only they can move things on, and then advances the virtual clock. Refused
 * requests are kept as text in refusals_, and map lookups walk routes_ in order.
 */
#include "Net/SimNetwork.h"

#include <poll.h>

#include <chrono>

#include "Core/FirmwareCore.h"
#include "Core/VirtualClock.h"
#include "Net/HiiConfigStore.h"
#include "Net/Ip4Stack.h"
#include "Net/ManagedNetworkStack.h"
#include "Net/NicIp4ConfigService.h"
#include "Net/Tcp4Stack.h"

#include <Protocol/DevicePath.h>
#include <Protocol/Ip4Config.h>
#include <Protocol/NicIp4Config.h>
#include <Protocol/Tcp4.h>

namespace sim {
namespace {

// How long one idle Poll waits for a host socket, in milliseconds.
constexpr int kHostWaitMs = 1;

}  // namespace

SimNetwork::SimNetwork(VirtualClock &clock, FirmwareCore &core, const NetSettings &settings)
    : clock_(clock), core_(core), way_(settings.way), routes_(settings.routes) {
  // A nicCount above kMaxNics is cut to kMaxNics, because the per-NIC dhcp and stored arrays hold
  // only that many entries.
  for (unsigned i = 0; i < settings.nicCount && i < NetSettings::kMaxNics; ++i) {
    nics_.push_back(std::make_unique<SimNic>(i, settings.dhcp[i], settings.stored[i], clock_));
  }
  // This sets the real-time baseline from which the first Poll measures elapsed host time.
  lastRealNs_ = RealNowNs();
}

SimNetwork::~SimNetwork() = default;

EFI_BOOT_SERVICES *SimNetwork::BootServices() { return core_.BootServices(); }

void SimNetwork::Install() {
  EFI_BOOT_SERVICES *bs = BootServices();
  agent_ = core_.CreateImageHandle("NetworkStack");
  hii_ = std::make_unique<HiiConfigStore>(*this);
  EFI_HANDLE routing = nullptr;
  // The routing protocol goes on a fresh handle of its own, apart from every NIC handle.
  bs->InstallProtocolInterface(&routing, &gEfiHiiConfigRoutingProtocolGuid, EFI_NATIVE_INTERFACE, hii_->Routing());
  // Each NIC's services are appended in the same loop, so index i of tcp4_, ip4_, mnp_,
  // nicConfig_, nicPaths_ and nicHandles_ all belong to nics_[i].
  for (auto &nic : nics_) {
    tcp4_.push_back(std::make_unique<Tcp4Service>(*this, *nic));
    ip4_.push_back(std::make_unique<Ip4Service>(*this, *nic));
    mnp_.push_back(std::make_unique<ManagedNetworkService>(*this, *nic));
    nicConfig_.push_back(std::make_unique<NicIp4ConfigService>(*this, *nic));
    nicPaths_.push_back(HiiConfigStore::NicDevicePath(*nic));
    EFI_HANDLE handle = nullptr;
    // The installed device path points into the bytes held in nicPaths_. These bytes live as long
    // as this object does.
    bs->InstallProtocolInterface(&handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, nicPaths_.back().data());
    bs->InstallProtocolInterface(&handle, &gEfiManagedNetworkServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                 mnp_.back()->Binding());
    bs->InstallProtocolInterface(&handle, &gEfiIp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                 ip4_.back()->Binding());
    bs->InstallProtocolInterface(&handle, &gEfiIp4ConfigProtocolGuid, EFI_NATIVE_INTERFACE, ip4_.back()->Config());
    bs->InstallProtocolInterface(&handle, &gEfiTcp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                 tcp4_.back()->Binding());
    // On the HII way the NicIp4ConfigService object is still created but never installed. Only the
    // Protocol way exposes it to the firmware.
    if (way_ == NicConfigWay::Protocol) {
      bs->InstallProtocolInterface(&handle, &gEfiNicIp4ConfigProtocolGuid, EFI_NATIVE_INTERFACE,
                                   nicConfig_.back()->Interface());
    }
    nicHandles_.push_back(handle);
    hii_->AddNic(*nic, handle);
  }
}

uint64_t SimNetwork::RealNowNs() const {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

uint16_t SimNetwork::HostPortFor(uint32_t address, uint16_t port) const {
  // The first entry that yields a port wins, so among overlapping entries the earlier one in
  // routes_ decides.
  for (const NetRoute &route : routes_) {
    uint16_t hostPort = route.HostPortFor(address, port);
    if (hostPort != 0) return hostPort;
  }
  return 0;
}

EFI_STATUS SimNetwork::Refuse(const std::string &what, EFI_STATUS status) {
  // Refuse returns the given status, so callers can write "return net_.Refuse(...)" and leave a
  // record in one step.
  refusals_.push_back(what);
  return status;
}

void SimNetwork::CompleteToken(EFI_EVENT event) {
  if (event != nullptr) BootServices()->SignalEvent(event);
}

size_t SimNetwork::LiveTcpChildren() const {
  size_t n = 0;
  for (const auto &service : tcp4_) n += service->Children();
  return n;
}

size_t SimNetwork::OpenSockets() const {
  size_t n = 0;
  for (const auto &service : tcp4_) n += service->Sockets();
  return n;
}

void SimNetwork::Poll() {
  ++counters_.polls;
  // NICs update first, so a DHCP lease that became due by now is bound before any child runs in
  // this Poll.
  for (auto &nic : nics_) nic->Update();
  bool progressed = false;
  // The Progress call is on the left of ||, so every service runs even after an earlier one has
  // made progress.
  for (size_t i = 0; i < tcp4_.size(); ++i) progressed = tcp4_[i]->Progress() || progressed;
  bool host = false;
  for (const auto &service : tcp4_) host = host || service->WaitsOnHost();
  // Poll blocks only when some child waits on a host socket and nothing progressed. It then waits
  // up to kHostWaitMs for those sockets and tries once more; otherwise it never sleeps.
  if (host && !progressed) {
    pollSet_.clear();
    for (const auto &service : tcp4_) service->AddPollEntries(&pollSet_);
    if (!pollSet_.empty()) ::poll(pollSet_.data(), nfds_t(pollSet_.size()), kHostWaitMs);
    for (size_t i = 0; i < tcp4_.size(); ++i) progressed = tcp4_[i]->Progress() || progressed;
  }
  uint64_t now = RealNowNs();
  if (host) {
    // A real socket is pending: virtual time follows real time, in steps no
    // larger than kMaxRealStepNs.
    uint64_t step = now > lastRealNs_ ? now - lastRealNs_ : 0;
    // For example, 5 ms of real time since the last Poll advances the clock 5 ms, while 50 ms
    // advances it only 20 ms.
    clock_.Advance(step < kMaxRealStepNs ? step : kMaxRealStepNs);
  } else if (!progressed) {
    // Each idle Poll moves the clock 1 ms. An unmapped connect with the default 75 s time-out
    // therefore fails after 75,000 idle Polls.
    clock_.Advance(kIdleStepNs);
  }
  // The baseline moves on every Poll, even when the clock did not follow real time. Real time
  // spent in idle Polls is therefore never counted later.
  lastRealNs_ = now;
}

}  // namespace sim
