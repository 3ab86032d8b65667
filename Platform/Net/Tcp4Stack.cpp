/*
 * Implements TCP4 children on top of nonblocking host sockets that only ever reach 127.0.0.1. Each
 * Tcp4Service, one per NIC, creates and destroys Tcp4Child objects and installs each child's
 * protocol on a handle. Firmware calls on a child only check and queue tokens. The work happens in
 * Progress, which SimNetwork::Poll runs for every child and which completes tokens by setting
 * their status and signaling their events. A child holds at most one connect and one close token,
 * FIFO transmit and receive queues, and a receive buffer indexed by rxStart_ and rxEnd_. A
 * destination without a map entry gets no socket and can only time out.
 */
#include "Net/Tcp4Stack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Core/FirmwareCore.h"
#include "Core/VirtualClock.h"
#include "Net/NetModeData.h"
#include "Net/SimNetwork.h"
#include "Net/SimNic.h"

namespace sim {
namespace {

// The receive buffer defaults to 2 MiB, and Configure clamps it to between 64 KiB and 16 MiB.
constexpr size_t kDefaultBufferSize = 0x200000;
constexpr size_t kMinBufferSize = 0x10000;
constexpr size_t kMaxBufferSize = 0x1000000;

uint32_t HostOrder(const EFI_IPv4_ADDRESS &a) {
  return (uint32_t(a.Addr[0]) << 24) | (uint32_t(a.Addr[1]) << 16) | (uint32_t(a.Addr[2]) << 8) | a.Addr[3];
}

// This maps host errno values to EFI statuses. Any errno not listed is reported as
// EFI_CONNECTION_RESET.
EFI_STATUS StatusForErrno(int error) {
  switch (error) {
    case ECONNREFUSED: return EFI_CONNECTION_REFUSED;
    case ETIMEDOUT: return EFI_TIMEOUT;
    case ENETUNREACH:
    case EHOSTUNREACH: return EFI_NO_RESPONSE;
    default: return EFI_CONNECTION_RESET;
  }
}

// The child is recovered from This through the Bound record, whose first member is the interface
// itself.
Tcp4Child *Child(EFI_TCP4_PROTOCOL *self) { return Bound<EFI_TCP4_PROTOCOL, Tcp4Child>::From(self); }

EFI_STATUS EFIAPI ThunkGetModeData(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *State,
                                   EFI_TCP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *Ip4,
                                   EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp, EFI_SIMPLE_NETWORK_MODE *Snp) {
  return Child(This)->GetModeData(State, Config, Ip4, Mnp, Snp);
}
EFI_STATUS EFIAPI ThunkConfigure(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *Config) {
  return Child(This)->Configure(Config);
}
// Routes and Accept return EFI_UNSUPPORTED without reading their arguments. Passive opens are
// already refused in Configure.
EFI_STATUS EFIAPI ThunkRoutes(EFI_TCP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *,
                              EFI_IPv4_ADDRESS *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ThunkConnect(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *Token) {
  return Child(This)->Connect(Token);
}
EFI_STATUS EFIAPI ThunkAccept(EFI_TCP4_PROTOCOL *, EFI_TCP4_LISTEN_TOKEN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ThunkTransmit(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) {
  return Child(This)->Transmit(Token);
}
EFI_STATUS EFIAPI ThunkReceive(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) {
  return Child(This)->Receive(Token);
}
EFI_STATUS EFIAPI ThunkClose(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *Token) { return Child(This)->Close(Token); }
EFI_STATUS EFIAPI ThunkCancel(EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token) {
  return Child(This)->Cancel(Token);
}
// ThunkPoll is declared here so the template can list it. Its body comes after Tcp4Child::Poll.
EFI_STATUS EFIAPI ThunkPoll(EFI_TCP4_PROTOCOL *This);

// Entries follow EFI_TCP4_PROTOCOL's member order. Every child copies this table into bound_,
// together with a pointer to itself.
const EFI_TCP4_PROTOCOL kTcp4Template = {ThunkGetModeData, ThunkConfigure, ThunkRoutes, ThunkConnect,
                                         ThunkAccept,      ThunkTransmit,  ThunkReceive, ThunkClose,
                                         ThunkCancel,      ThunkPoll};

}  // namespace

Tcp4Child::Tcp4Child(SimNetwork &net, SimNic &nic) : bound_{kTcp4Template, this}, net_(net), nic_(nic) {}

// Reset has already aborted the tokens of a destroyed child, so here only the socket is closed.
// This is a no-op if fd_ is already -1.
Tcp4Child::~Tcp4Child() { CloseSocket(); }

// An fd_ of -1 means no socket, so repeated calls close nothing twice.
void Tcp4Child::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The status is set before the event is signaled, so a notify function sees the final result.
// Every completion is counted in tokensCompleted.
void Tcp4Child::Complete(EFI_TCP4_COMPLETION_TOKEN *token, EFI_STATUS status) {
  token->Status = status;
  ++net_.MutableCounters().tokensCompleted;
  net_.CompleteToken(token->Event);
}

// A token counts as queued if the same pointer, or another pending token with the same non-NULL
// event, sits anywhere on this child. A second token sharing an event with a pending one is
// therefore refused.
bool Tcp4Child::QueuedAnywhere(const void *token, EFI_EVENT event) const {
  auto same = [&](const EFI_TCP4_COMPLETION_TOKEN *queued) {
    return queued == token || (event != nullptr && queued->Event == event);
  };
  if (connectToken_ != nullptr && same(&connectToken_->CompletionToken)) return true;
  if (closeToken_ != nullptr && same(&closeToken_->CompletionToken)) return true;
  for (const EFI_TCP4_IO_TOKEN *t : txQueue_) {
    if (same(&t->CompletionToken)) return true;
  }
  for (const EFI_TCP4_IO_TOKEN *t : rxQueue_) {
    if (same(&t->CompletionToken)) return true;
  }
  return false;
}

void Tcp4Child::Reset() {
  // Tokens leave their queues before their events are signaled: a notify
  // may queue again.
  CloseSocket();
  state_ = Tcp4StateClosed;
  unanswered_ = false;
  peerFin_ = false;
  socketError_ = EFI_SUCCESS;
  rxStart_ = rxEnd_ = 0;
  txSent_ = 0;
  // Every pending token completes with EFI_ABORTED, in the order connect, transmit, receive,
  // close.
  std::vector<EFI_TCP4_COMPLETION_TOKEN *> flushed;
  if (connectToken_ != nullptr) flushed.push_back(&connectToken_->CompletionToken);
  for (EFI_TCP4_IO_TOKEN *t : txQueue_) flushed.push_back(&t->CompletionToken);
  for (EFI_TCP4_IO_TOKEN *t : rxQueue_) flushed.push_back(&t->CompletionToken);
  if (closeToken_ != nullptr) flushed.push_back(&closeToken_->CompletionToken);
  connectToken_ = nullptr;
  closeToken_ = nullptr;
  txQueue_.clear();
  rxQueue_.clear();
  for (EFI_TCP4_COMPLETION_TOKEN *token : flushed) Complete(token, EFI_ABORTED);
}

EFI_STATUS Tcp4Child::GetModeData(EFI_TCP4_CONNECTION_STATE *state, EFI_TCP4_CONFIG_DATA *config,
                                  EFI_IP4_MODE_DATA *ip4, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp,
                                  EFI_SIMPLE_NETWORK_MODE *snp) {
  // Every non-NULL output except config is filled, even when the call then returns EFI_NOT_STARTED
  // because config was asked of an unconfigured child.
  if (state != nullptr) *state = state_;
  if (ip4 != nullptr) FillIp4ModeData(nic_, ip4);
  if (mnp != nullptr) FillMnpConfigData(mnp);
  if (snp != nullptr) FillSnpMode(nic_, snp);
  if (config != nullptr) {
    if (!configured_) return EFI_NOT_STARTED;
    *config = config_;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Child::Configure(EFI_TCP4_CONFIG_DATA *config) {
  // A NULL config resets the child: pending tokens abort, the socket closes, and the child can be
  // configured again.
  if (config == nullptr) {
    Reset();
    configured_ = false;
    return EFI_SUCCESS;
  }
  if (configured_) return net_.Refuse("TCP4 Configure: the child is configured already", EFI_ACCESS_DENIED);
  if (!config->AccessPoint.ActiveFlag) return net_.Refuse("TCP4 Configure: passive open", EFI_UNSUPPORTED);
  if (config->AccessPoint.RemotePort == 0) {
    return net_.Refuse("TCP4 Configure: active open without a remote port", EFI_INVALID_PARAMETER);
  }
  // The first configure with UseDefaultAddress starts the NIC. Until the DHCP offer is due it
  // returns EFI_NO_MAPPING, so callers retry after Polls.
  if (config->AccessPoint.UseDefaultAddress) {
    nic_.Start();
    if (!nic_.Bound()) return net_.Refuse("TCP4 Configure: no default address yet", EFI_NO_MAPPING);
  }
  config_ = *config;
  if (config->ControlOption != nullptr) {
    option_ = *config->ControlOption;
  } else {
    // The defaults are 2 MiB buffers, a 75 s connect time-out, and Nagle off, since
    // zero-initialised EnableNagle is false.
    option_ = EFI_TCP4_OPTION{};
    option_.ReceiveBufferSize = kDefaultBufferSize;
    option_.SendBufferSize = kDefaultBufferSize;
    option_.ConnectionTimeout = 75;
  }
  // config_ points at the child's own copy of the options, so GetModeData never hands back the
  // caller's pointer.
  config_.ControlOption = &option_;
  size_t size = option_.ReceiveBufferSize == 0 ? kDefaultBufferSize : option_.ReceiveBufferSize;
  // For example, a ReceiveBufferSize of 4096 gives 64 KiB, 0 gives 2 MiB, and 64 MiB gives 16 MiB.
  rxBuffer_.resize(std::min(std::max(size, kMinBufferSize), kMaxBufferSize));
  rxStart_ = rxEnd_ = 0;
  configured_ = true;
  state_ = Tcp4StateClosed;
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Child::Connect(EFI_TCP4_CONNECTION_TOKEN *token) {
  if (!configured_) return net_.Refuse("TCP4 Connect: the child is not configured", EFI_NOT_STARTED);
  if (token == nullptr || token->CompletionToken.Event == nullptr) {
    return net_.Refuse("TCP4 Connect: no token or no event", EFI_INVALID_PARAMETER);
  }
  if (state_ != Tcp4StateClosed || connectToken_ != nullptr || QueuedAnywhere(token, token->CompletionToken.Event)) {
    return net_.Refuse("TCP4 Connect: the child is not closed", EFI_ACCESS_DENIED);
  }
  uint32_t remote = HostOrder(config_.AccessPoint.RemoteAddress);
  uint16_t hostPort = net_.HostPortFor(remote, config_.AccessPoint.RemotePort);
  connectToken_ = token;
  state_ = Tcp4StateSynSent;
  // ConnectionTimeout is in seconds, and 0 means no deadline. A 75 s time-out set at virtual 1 s
  // gives a deadline of 76e9 ns.
  connectDeadlineNs_ = option_.ConnectionTimeout == 0
                           ? UINT64_MAX
                           : net_.Clock().NowNs() + uint64_t(option_.ConnectionTimeout) * 1000000000ull;
  peerFin_ = false;
  socketError_ = EFI_SUCCESS;
  rxStart_ = rxEnd_ = 0;
  // The token is queued and the state is SynSent before these early exits. Every outcome,
  // including a socket failure, therefore completes later in ProgressConnect and never within this
  // call.
  if (hostPort == 0) {
    // Nothing in the network map: a destination that never answers.
    unanswered_ = true;
    ++net_.MutableCounters().unansweredConnects;
    return EFI_SUCCESS;
  }
  unanswered_ = false;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // A socket that cannot be created is recorded in socketError_. Connect still returns success,
  // and the error becomes the connect token's status on the next Progress.
  if (fd_ < 0) {
    socketError_ = EFI_DEVICE_ERROR;
    return EFI_SUCCESS;
  }
  int one = 1;
  if (!option_.EnableNagle) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(hostPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the only host the board ever dials
  ++net_.MutableCounters().hostConnects;
  // A nonblocking connect normally returns EINPROGRESS. Its outcome is read later in
  // ProgressConnect through POLLOUT and SO_ERROR.
  if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    socketError_ = StatusForErrno(errno);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Child::Transmit(EFI_TCP4_IO_TOKEN *token) {
  if (!configured_) return net_.Refuse("TCP4 Transmit: the child is not configured", EFI_NOT_STARTED);
  if (token == nullptr || token->CompletionToken.Event == nullptr || token->Packet.TxData == nullptr) {
    return net_.Refuse("TCP4 Transmit: no token, event or data", EFI_INVALID_PARAMETER);
  }
  if (QueuedAnywhere(token, token->CompletionToken.Event)) {
    return net_.Refuse("TCP4 Transmit: the token is queued already", EFI_ACCESS_DENIED);
  }
  // Sending is still allowed in CloseWait, after the peer has finished, but not once a Close is
  // queued.
  if ((state_ != Tcp4StateEstablished && state_ != Tcp4StateCloseWait) || closeToken_ != nullptr) {
    return net_.Refuse("TCP4 Transmit: no connection", EFI_ACCESS_DENIED);
  }
  const EFI_TCP4_TRANSMIT_DATA *data = token->Packet.TxData;
  uint64_t total = 0;
  // The sum is 64-bit, so large fragment lengths do not wrap before the compare. For example,
  // fragments of 100 and 28 bytes need a DataLength of 128.
  for (uint32_t i = 0; i < data->FragmentCount; ++i) total += data->FragmentTable[i].FragmentLength;
  if (data->FragmentCount == 0 || total != data->DataLength) {
    return net_.Refuse("TCP4 Transmit: fragments do not add up to DataLength", EFI_INVALID_PARAMETER);
  }
  // The token is only queued here; ProgressTransmit sends queued tokens in FIFO order.
  txQueue_.push_back(token);
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Child::Receive(EFI_TCP4_IO_TOKEN *token) {
  if (!configured_) return net_.Refuse("TCP4 Receive: the child is not configured", EFI_NOT_STARTED);
  if (token == nullptr || token->CompletionToken.Event == nullptr || token->Packet.RxData == nullptr ||
      token->Packet.RxData->FragmentCount == 0) {
    return net_.Refuse("TCP4 Receive: no token, event or buffer", EFI_INVALID_PARAMETER);
  }
  if (QueuedAnywhere(token, token->CompletionToken.Event)) {
    return net_.Refuse("TCP4 Receive: the token is queued already", EFI_ACCESS_DENIED);
  }
  if ((state_ != Tcp4StateEstablished && state_ != Tcp4StateCloseWait) || closeToken_ != nullptr) {
    return net_.Refuse("TCP4 Receive: no connection", EFI_ACCESS_DENIED);
  }
  // Like transmits, receive tokens are filled strictly in the order queued, by ProgressReceive.
  rxQueue_.push_back(token);
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Child::Close(EFI_TCP4_CLOSE_TOKEN *token) {
  if (!configured_) return net_.Refuse("TCP4 Close: the child is not configured", EFI_NOT_STARTED);
  if (token == nullptr || token->CompletionToken.Event == nullptr) {
    return net_.Refuse("TCP4 Close: no token or no event", EFI_INVALID_PARAMETER);
  }
  if (closeToken_ != nullptr || QueuedAnywhere(token, token->CompletionToken.Event)) {
    return net_.Refuse("TCP4 Close: a close is in progress", EFI_ACCESS_DENIED);
  }
  // Close is accepted in any state of a configured child. It completes in ProgressClose.
  closeToken_ = token;
  return EFI_SUCCESS;
}

// A NULL token cancels every queued transmit and receive. Connect and close tokens are never taken
// here. If nothing matches, the call returns EFI_NOT_FOUND.
EFI_STATUS Tcp4Child::Cancel(EFI_TCP4_COMPLETION_TOKEN *token) {
  std::vector<EFI_TCP4_COMPLETION_TOKEN *> cancelled;
  auto take = [&](auto &queue) {
    for (auto it = queue.begin(); it != queue.end();) {
      if (token == nullptr || &(*it)->CompletionToken == token) {
        cancelled.push_back(&(*it)->CompletionToken);
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
  };
  // txSent_ counts the bytes already sent of the head transmit token. If that head is cancelled,
  // the next token must start from offset 0.
  if (!txQueue_.empty() && (token == nullptr || &txQueue_.front()->CompletionToken == token)) txSent_ = 0;
  take(txQueue_);
  take(rxQueue_);
  if (cancelled.empty()) return EFI_NOT_FOUND;
  for (EFI_TCP4_COMPLETION_TOKEN *t : cancelled) Complete(t, EFI_ABORTED);
  return EFI_SUCCESS;
}

bool Tcp4Child::ProgressConnect() {
  if (state_ != Tcp4StateSynSent || connectToken_ == nullptr) return false;
  EFI_STATUS result = EFI_NOT_READY;
  if (socketError_ != EFI_SUCCESS) {
    result = socketError_;
  } else if (!unanswered_) {
    pollfd entry{fd_, POLLOUT, 0};
    // A zero-timeout poll is used. Writability means the connect has finished, and SO_ERROR says
    // whether it succeeded.
    if (::poll(&entry, 1, 0) > 0) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      result = error == 0 ? EFI_SUCCESS : StatusForErrno(error);
    }
  }
  // The deadline is checked only when nothing else decided. A refusal seen after the deadline is
  // therefore still reported as refused.
  if (result == EFI_NOT_READY && net_.Clock().NowNs() >= connectDeadlineNs_) result = EFI_TIMEOUT;
  if (result == EFI_NOT_READY) return false;
  // The token is cleared and the state settled before Complete, because the signaled event's
  // notify may call back into this child.
  EFI_TCP4_CONNECTION_TOKEN *token = connectToken_;
  connectToken_ = nullptr;
  if (result == EFI_SUCCESS) {
    state_ = Tcp4StateEstablished;
  } else {
    if (result == EFI_CONNECTION_REFUSED) ++net_.MutableCounters().refusedConnects;
    // A failed connect leaves the child Closed with no socket, ready for another Connect.
    CloseSocket();
    unanswered_ = false;
    socketError_ = EFI_SUCCESS;
    state_ = Tcp4StateClosed;
  }
  Complete(&token->CompletionToken, result);
  return true;
}

bool Tcp4Child::ProgressTransmit() {
  bool completed = false;
  // Without a socket, for example on an unanswered connect, queued transmits simply wait.
  while (!txQueue_.empty() && fd_ >= 0) {
    EFI_TCP4_IO_TOKEN *token = txQueue_.front();
    const EFI_TCP4_TRANSMIT_DATA *data = token->Packet.TxData;
    EFI_STATUS result = EFI_NOT_READY;
    for (;;) {
      // The fragment and offset where sending goes on.
      size_t skip = txSent_;
      uint32_t fragment = 0;
      // For example, fragments of 10 and 20 bytes with txSent_ at 15 skip fragment 0 and resume in
      // fragment 1 at offset 5.
      while (fragment < data->FragmentCount && skip >= data->FragmentTable[fragment].FragmentLength) {
        skip -= data->FragmentTable[fragment].FragmentLength;
        ++fragment;
      }
      if (fragment == data->FragmentCount) {
        result = EFI_SUCCESS;
        break;
      }
      const EFI_TCP4_FRAGMENT_DATA &f = data->FragmentTable[fragment];
      // MSG_NOSIGNAL makes a vanished peer give an error instead of SIGPIPE, and MSG_DONTWAIT
      // keeps the call from blocking.
      ssize_t sent = ::send(fd_, static_cast<const uint8_t *>(f.FragmentBuffer) + skip, f.FragmentLength - skip,
                            MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        txSent_ += size_t(sent);
        net_.MutableCounters().bytesSent += uint64_t(sent);
        continue;
      }
      // When the socket would block, the token stays at the head with txSent_ kept, and the next
      // Progress resumes from there.
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (sent < 0 && errno == EINTR) continue;
      // A send of zero bytes, or any error other than EAGAIN, EWOULDBLOCK or EINTR, completes the
      // token as a reset.
      result = EFI_CONNECTION_RESET;
      break;
    }
    if (result == EFI_NOT_READY) break;
    txQueue_.pop_front();
    txSent_ = 0;
    Complete(&token->CompletionToken, result);
    completed = true;
  }
  return completed;
}

void Tcp4Child::FillReceiveBuffer() {
  // After a FIN or an error, nothing more is read, so that state is never overwritten.
  if (fd_ < 0 || peerFin_ || socketError_ != EFI_SUCCESS) return;
  size_t capacity = rxBuffer_.size();
  if (rxStart_ == rxEnd_) {
    rxStart_ = rxEnd_ = 0;
  } else if (rxStart_ > 0 && (rxEnd_ == capacity || rxStart_ > capacity / 2)) {
    std::memmove(rxBuffer_.data(), rxBuffer_.data() + rxStart_, rxEnd_ - rxStart_);
    rxEnd_ -= rxStart_;
    rxStart_ = 0;
  }
  // A full buffer leaves further data in the host socket until receive tokens drain it.
  if (rxEnd_ == capacity) return;
  ssize_t got = ::recv(fd_, rxBuffer_.data() + rxEnd_, capacity - rxEnd_, MSG_DONTWAIT);
  if (got > 0) {
    rxEnd_ += size_t(got);
    ++net_.MutableCounters().recvCalls;
    net_.MutableCounters().bytesReceived += uint64_t(got);
  } else if (got == 0) {
    // A recv of 0 is the peer's orderly shutdown.
    peerFin_ = true;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    socketError_ = EFI_CONNECTION_RESET;
  }
}

bool Tcp4Child::ProgressReceive() {
  bool completed = false;
  while (!rxQueue_.empty()) {
    EFI_TCP4_IO_TOKEN *token = rxQueue_.front();
    EFI_TCP4_RECEIVE_DATA *data = token->Packet.RxData;
    size_t room = 0;
    for (uint32_t i = 0; i < data->FragmentCount; ++i) room += data->FragmentTable[i].FragmentLength;
    // The room is the least of the fragment total, DataLength and the fault limit. For example,
    // fragments of 100 and 100, DataLength 150 and maxReceiveBytes 64 give 64.
    room = std::min<size_t>(room, data->DataLength);
    if (net_.Faults().maxReceiveBytes != 0) room = std::min<size_t>(room, net_.Faults().maxReceiveBytes);
    // The socket is read at most once per token, and only when the buffered bytes fall short of
    // the room.
    if (rxEnd_ - rxStart_ < room) FillReceiveBuffer();
    size_t held = rxEnd_ - rxStart_;
    EFI_STATUS result = EFI_NOT_READY;
    size_t delivered = 0;
    // Buffered data is always delivered before a FIN or error is reported; those are reported only
    // once the buffer is empty.
    if (held > 0 && room > 0) {
      for (uint32_t i = 0; i < data->FragmentCount && delivered < room && delivered < held; ++i) {
        size_t n = std::min<size_t>({data->FragmentTable[i].FragmentLength, room - delivered, held - delivered});
        std::memcpy(data->FragmentTable[i].FragmentBuffer, rxBuffer_.data() + rxStart_ + delivered, n);
        delivered += n;
      }
      rxStart_ += delivered;
      result = EFI_SUCCESS;
      // With finWithLastData, draining the buffer triggers one more read. If that read finds the
      // FIN, this token carries both the last bytes and EFI_CONNECTION_FIN.
      if (net_.Faults().finWithLastData && rxStart_ == rxEnd_) {
        FillReceiveBuffer();
        if (peerFin_ && rxStart_ == rxEnd_) {
          state_ = Tcp4StateCloseWait;
          result = EFI_CONNECTION_FIN;
        }
      }
    } else if (socketError_ != EFI_SUCCESS) {
      result = socketError_;
    } else if (peerFin_) {
      state_ = Tcp4StateCloseWait;
      result = EFI_CONNECTION_FIN;  // the end of the stream, with no data
    } else if (room == 0) {
      result = EFI_SUCCESS;
    }
    // A head token that cannot complete blocks those behind it, so tokens complete in the order
    // they were queued.
    if (result == EFI_NOT_READY) break;
    // DataLength is rewritten to the bytes actually delivered, which is 0 for a bare FIN or error.
    data->DataLength = uint32_t(delivered);
    rxQueue_.pop_front();
    Complete(&token->CompletionToken, result);
    completed = true;
  }
  return completed;
}

bool Tcp4Child::ProgressClose() {
  if (closeToken_ == nullptr) return false;
  // A graceful close waits until queued transmits have gone out. It does not wait when aborting,
  // after a socket error, or without a socket.
  if (!txQueue_.empty() && socketError_ == EFI_SUCCESS && fd_ >= 0 && !closeToken_->AbortOnClose) return false;
  if (fd_ >= 0) {
    if (closeToken_->AbortOnClose) {
      // A zero linger time makes the close that follows reset the connection instead of ending it
      // with FIN.
      linger hard{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
      ::shutdown(fd_, SHUT_WR);
    }
  }
  CloseSocket();
  EFI_TCP4_CLOSE_TOKEN *token = closeToken_;
  closeToken_ = nullptr;
  // What is still queued has no connection left to complete on.
  std::vector<EFI_TCP4_COMPLETION_TOKEN *> flushed;
  if (connectToken_ != nullptr) flushed.push_back(&connectToken_->CompletionToken);
  for (EFI_TCP4_IO_TOKEN *t : txQueue_) flushed.push_back(&t->CompletionToken);
  for (EFI_TCP4_IO_TOKEN *t : rxQueue_) flushed.push_back(&t->CompletionToken);
  connectToken_ = nullptr;
  txQueue_.clear();
  rxQueue_.clear();
  txSent_ = 0;
  unanswered_ = false;
  state_ = Tcp4StateClosed;
  rxStart_ = rxEnd_ = 0;
  // Leftover tokens abort before the close token succeeds, so the close is always the last
  // completion of the connection.
  for (EFI_TCP4_COMPLETION_TOKEN *t : flushed) Complete(t, EFI_ABORTED);
  Complete(&token->CompletionToken, EFI_SUCCESS);
  return true;
}

bool Tcp4Child::Progress() {
  // All four steps run every time. Close runs last, so bytes sent in this round already count when
  // it decides whether to wait.
  bool completed = ProgressConnect();
  completed = ProgressTransmit() || completed;
  completed = ProgressReceive() || completed;
  completed = ProgressClose() || completed;
  return completed;
}

bool Tcp4Child::WaitsOnHost() const {
  // A child without a socket, such as an unanswered connect, never makes Poll wait. It advances
  // only through idle clock steps.
  if (fd_ < 0) return false;
  return (state_ == Tcp4StateSynSent && connectToken_ != nullptr) || !txQueue_.empty() ||
         (!rxQueue_.empty() && !peerFin_ && socketError_ == EFI_SUCCESS);
}

void Tcp4Child::AddPollEntry(std::vector<pollfd> *set) const {
  if (!WaitsOnHost()) return;
  short events = 0;
  // The entry asks for POLLOUT while connecting or with sends queued, and for POLLIN with receives
  // queued.
  if (state_ == Tcp4StateSynSent || !txQueue_.empty()) events |= POLLOUT;
  if (!rxQueue_.empty()) events |= POLLIN;
  set->push_back(pollfd{fd_, events, 0});
}

// Any child's Poll drives the whole network, covering every NIC and child.
void Tcp4Child::Poll() { net_.Poll(); }

namespace {

EFI_STATUS EFIAPI ThunkPoll(EFI_TCP4_PROTOCOL *This) {
  Child(This)->Poll();
  return EFI_SUCCESS;
}

}  // namespace

Tcp4Service::Tcp4Service(SimNetwork &net, SimNic &nic) : net_(net), nic_(nic) {
  bound_.owner = this;
  bound_.iface.CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle) -> EFI_STATUS {
    return Bound<EFI_SERVICE_BINDING_PROTOCOL, Tcp4Service>::From(This)->CreateChild(Handle);
  };
  bound_.iface.DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Handle) -> EFI_STATUS {
    return Bound<EFI_SERVICE_BINDING_PROTOCOL, Tcp4Service>::From(This)->DestroyChild(Handle);
  };
}

Tcp4Service::~Tcp4Service() = default;

EFI_STATUS Tcp4Service::CreateChild(EFI_HANDLE *handle) {
  if (handle == nullptr) return net_.Refuse("TCP4 CreateChild: no handle pointer", EFI_INVALID_PARAMETER);
  auto child = std::make_unique<Tcp4Child>(net_, nic_);
  // Following boot-services rules, a NULL *handle makes a new handle, and an existing one gets the
  // protocol added.
  EFI_HANDLE installed = *handle;
  EFI_STATUS status =
      net_.BootServices()->InstallProtocolInterface(&installed, &gEfiTcp4ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    child->Interface());
  // On failure the new child is freed when the unique_ptr leaves scope. children_ and the counters
  // are left unchanged.
  if (EFI_ERROR(status)) return status;
  child->handle = installed;
  *handle = installed;
  children_.push_back(std::move(child));
  ++net_.MutableCounters().tcpChildrenCreated;
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Service::DestroyChild(EFI_HANDLE handle) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->handle != handle) continue;
    EFI_STATUS status =
        net_.BootServices()->UninstallProtocolInterface(handle, &gEfiTcp4ProtocolGuid, children_[i]->Interface());
    // If uninstalling fails, the child stays registered and keeps its tokens.
    if (EFI_ERROR(status)) return status;
    std::unique_ptr<Tcp4Child> child = std::move(children_[i]);
    // The child leaves children_ before Reset. Notifies run by its aborted completions then no
    // longer find it, and Tcp4Service::Progress does not visit it.
    children_.erase(children_.begin() + std::ptrdiff_t(i));
    ++net_.MutableCounters().tcpChildrenDestroyed;
    child->Reset();
    return EFI_SUCCESS;
  }
  // A handle that belongs to no child of this service is refused.
  return net_.Refuse("TCP4 DestroyChild: not a child of this service", EFI_UNSUPPORTED);
}

bool Tcp4Service::Progress() {
  bool completed = false;
  // By index: a notify run by a completion may create or destroy children.
  for (size_t i = 0; i < children_.size(); ++i) completed = children_[i]->Progress() || completed;
  return completed;
}

bool Tcp4Service::WaitsOnHost() const {
  for (const auto &child : children_) {
    if (child->WaitsOnHost()) return true;
  }
  return false;
}

void Tcp4Service::AddPollEntries(std::vector<pollfd> *set) const {
  for (const auto &child : children_) child->AddPollEntry(set);
}

size_t Tcp4Service::Sockets() const {
  size_t n = 0;
  for (const auto &child : children_) n += child->HasSocket() ? 1 : 0;
  return n;
}

}  // namespace sim
