// The board's network as the firmware core of a real board would provide
// it: per NIC the managed network, IP4 and TCP4 service bindings, the IP4
// configuration protocol, the NIC IPv4 configuration protocol (or, on the
// HII way, a configuration store child) and a device path; one HII
// configuration routing protocol.
//
// TCP connections go to host sockets, and only ever to 127.0.0.1: a
// board-view destination is looked up in the network map, and one without
// an entry is a destination that never answers. Everything happens inside
// the protocols' calls on the firmware's thread; tokens complete by
// signaling their events from Poll. While a real socket is pending, virtual
// time follows real time (in steps of at most kMaxRealStepNs, so a loaded
// host causes no time-outs); otherwise every idle Poll moves virtual time on
// by kIdleStepNs, so waits for destinations that never answer cost no real
// time.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Net/NetSettings.h"
#include "Net/SimNic.h"

#include <Uefi/UefiSpec.h>

namespace sim {

class VirtualClock;
class FirmwareCore;
class Tcp4Service;
class Ip4Service;
class ManagedNetworkService;
class NicIp4ConfigService;
class HiiConfigStore;

// Ways a TCP4 stack may legitimately differ, switched on by tests.
struct NetFaults {
  // Delivers the last bytes of a stream together with EFI_CONNECTION_FIN
  // instead of in a token of their own.
  bool finWithLastData = false;
  // At most this many bytes per completed receive (0: as many as fit).
  uint32_t maxReceiveBytes = 0;
};

struct NetCounters {
  uint64_t polls = 0;
  uint64_t hostConnects = 0;        // connections dialled to 127.0.0.1
  uint64_t unansweredConnects = 0;  // board-view destinations without a map entry
  uint64_t refusedConnects = 0;
  uint64_t recvCalls = 0;           // host receive calls that returned data
  uint64_t bytesReceived = 0;
  uint64_t bytesSent = 0;
  uint64_t tokensCompleted = 0;
  uint64_t tcpChildrenCreated = 0;
  uint64_t tcpChildrenDestroyed = 0;
};

class SimNetwork {
 public:
  static constexpr uint64_t kIdleStepNs = 1'000'000;
  static constexpr uint64_t kMaxRealStepNs = 20'000'000;

  SimNetwork(VirtualClock &clock, FirmwareCore &core, const NetSettings &settings);
  ~SimNetwork();
  SimNetwork(const SimNetwork &) = delete;
  SimNetwork &operator=(const SimNetwork &) = delete;

  // Installs every protocol on the core (the core must be active).
  void Install();

  // Drives the whole stack once (every protocol's Poll comes here).
  void Poll();

  // The host port a board-view endpoint maps to, 0 when it has no entry.
  uint16_t HostPortFor(uint32_t address, uint16_t port) const;
  void AddRoute(const NetRoute &route) { routes_.push_back(route); }

  unsigned NicCount() const { return unsigned(nics_.size()); }
  SimNic &Nic(unsigned index) { return *nics_[index]; }
  EFI_HANDLE NicHandle(unsigned index) const { return nicHandles_[index]; }

  NetFaults &Faults() { return faults_; }
  const NetCounters &Counters() const { return counters_; }
  NetCounters &MutableCounters() { return counters_; }
  // Requests the stack refused, each with its reason ("Configure: child
  // already configured").
  const std::vector<std::string> &Refusals() const { return refusals_; }
  EFI_STATUS Refuse(const std::string &what, EFI_STATUS status);
  size_t LiveTcpChildren() const;
  // Host sockets open now.
  size_t OpenSockets() const;

  // Signals a token's event (read at completion: a NULL event is skipped).
  void CompleteToken(EFI_EVENT event);

  VirtualClock &Clock() { return clock_; }
  FirmwareCore &Core() { return core_; }
  EFI_BOOT_SERVICES *BootServices();
  EFI_HANDLE AgentHandle() const { return agent_; }
  NicConfigWay Way() const { return way_; }

 private:
  uint64_t RealNowNs() const;

  VirtualClock &clock_;
  FirmwareCore &core_;
  NicConfigWay way_;
  std::vector<NetRoute> routes_;
  std::vector<std::unique_ptr<SimNic>> nics_;
  std::vector<EFI_HANDLE> nicHandles_;
  std::vector<std::vector<uint8_t>> nicPaths_;
  std::vector<std::unique_ptr<Tcp4Service>> tcp4_;
  std::vector<std::unique_ptr<Ip4Service>> ip4_;
  std::vector<std::unique_ptr<ManagedNetworkService>> mnp_;
  std::vector<std::unique_ptr<NicIp4ConfigService>> nicConfig_;
  std::unique_ptr<HiiConfigStore> hii_;
  EFI_HANDLE agent_ = nullptr;
  NetCounters counters_;
  NetFaults faults_;
  std::vector<std::string> refusals_;
  uint64_t lastRealNs_ = 0;
  std::vector<pollfd> pollSet_;  // kept here: a notify run from Poll may leave by longjmp
};

}  // namespace sim
