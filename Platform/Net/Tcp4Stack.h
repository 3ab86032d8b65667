// The TCP4 service binding of one NIC and its children, over host sockets
// to 127.0.0.1. Each child holds at most one connection; its receive side
// buffers up to the configured receive buffer size, so the firmware's small
// receives are served without a host call each.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Net/ProtocolBinding.h"

#include <Protocol/ServiceBinding.h>
#include <Protocol/Tcp4.h>

namespace sim {

class SimNetwork;
class SimNic;
class Tcp4Service;

class Tcp4Child {
 public:
  Tcp4Child(SimNetwork &net, SimNic &nic);
  ~Tcp4Child();

  EFI_TCP4_PROTOCOL *Interface() { return &bound_.iface; }
  EFI_HANDLE handle = nullptr;

  // Moves pending requests on without waiting; TRUE when a token completed.
  bool Progress();
  // A request waits on a host socket.
  bool WaitsOnHost() const;
  // Adds the socket to a poll set when it waits on it.
  void AddPollEntry(std::vector<pollfd> *set) const;
  bool HasSocket() const { return fd_ >= 0; }
  // Flushes every token with EFI_ABORTED and drops the connection.
  void Reset();

  EFI_STATUS GetModeData(EFI_TCP4_CONNECTION_STATE *state, EFI_TCP4_CONFIG_DATA *config, EFI_IP4_MODE_DATA *ip4,
                         EFI_MANAGED_NETWORK_CONFIG_DATA *mnp, EFI_SIMPLE_NETWORK_MODE *snp);
  EFI_STATUS Configure(EFI_TCP4_CONFIG_DATA *config);
  EFI_STATUS Connect(EFI_TCP4_CONNECTION_TOKEN *token);
  EFI_STATUS Transmit(EFI_TCP4_IO_TOKEN *token);
  EFI_STATUS Receive(EFI_TCP4_IO_TOKEN *token);
  EFI_STATUS Close(EFI_TCP4_CLOSE_TOKEN *token);
  EFI_STATUS Cancel(EFI_TCP4_COMPLETION_TOKEN *token);
  void Poll();

 private:
  void Complete(EFI_TCP4_COMPLETION_TOKEN *token, EFI_STATUS status);
  bool ProgressConnect();
  bool ProgressTransmit();
  bool ProgressReceive();
  bool ProgressClose();
  void FillReceiveBuffer();
  bool QueuedAnywhere(const void *token, EFI_EVENT event) const;
  void CloseSocket();

  Bound<EFI_TCP4_PROTOCOL, Tcp4Child> bound_;
  SimNetwork &net_;
  SimNic &nic_;
  bool configured_ = false;
  EFI_TCP4_CONFIG_DATA config_{};
  EFI_TCP4_OPTION option_{};
  EFI_TCP4_CONNECTION_STATE state_ = Tcp4StateClosed;
  int fd_ = -1;
  bool unanswered_ = false;  // connecting to a destination that never answers
  uint64_t connectDeadlineNs_ = 0;
  EFI_TCP4_CONNECTION_TOKEN *connectToken_ = nullptr;
  EFI_TCP4_CLOSE_TOKEN *closeToken_ = nullptr;
  std::deque<EFI_TCP4_IO_TOKEN *> txQueue_;
  size_t txSent_ = 0;  // bytes of the head token already sent
  std::deque<EFI_TCP4_IO_TOKEN *> rxQueue_;
  std::vector<uint8_t> rxBuffer_;
  size_t rxStart_ = 0, rxEnd_ = 0;
  bool peerFin_ = false;
  EFI_STATUS socketError_ = EFI_SUCCESS;  // a reset or error seen on the socket
};

class Tcp4Service {
 public:
  Tcp4Service(SimNetwork &net, SimNic &nic);
  ~Tcp4Service();

  EFI_SERVICE_BINDING_PROTOCOL *Binding() { return &bound_.iface; }
  EFI_STATUS CreateChild(EFI_HANDLE *handle);
  EFI_STATUS DestroyChild(EFI_HANDLE handle);

  bool Progress();
  bool WaitsOnHost() const;
  void AddPollEntries(std::vector<pollfd> *set) const;
  size_t Children() const { return children_.size(); }
  size_t Sockets() const;

 private:
  Bound<EFI_SERVICE_BINDING_PROTOCOL, Tcp4Service> bound_;
  SimNetwork &net_;
  SimNic &nic_;
  std::vector<std::unique_ptr<Tcp4Child>> children_;
};

}  // namespace sim
