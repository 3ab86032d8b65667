// The simulated TCP4 stack enforces the rules a real stack does, completes
// tokens only from Poll through their events, and dials 127.0.0.1 alone.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "Board/Board.h"
#include "Net/SimNetwork.h"

#include <Protocol/Tcp4.h>

namespace {

// Counts how often an event fired: Set is the notify function, and the event's context is the Flag
// itself.
struct Flag {
  static VOID EFIAPI Set(EFI_EVENT, VOID *context) { ++static_cast<Flag *>(context)->count; }
  int count = 0;
};

class Tcp4StackTest : public testing::Test {
 protected:
  void SetUp() override {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port asks the kernel for a free one, and getsockname reads back the port it
    // chose, for the route below.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    sim::BoardSettings settings;
    std::string error;
    sim::NetRoute route;
    // The route text is the guest address and port, a space, then the host address and port.
    ASSERT_TRUE(sim::NetRoute::Parse("10.0.0.20:80 127.0.0.1:" + std::to_string(ntohs(address.sin_port)), &route,
                                     &error));
    settings.net.routes = {route};
    settings.net.stored[0].kind = sim::StoredNicConfig::Kind::Static;
    sim::ParseIpv4("10.0.0.6", &settings.net.stored[0].address);
    sim::ParseIpv4("255.255.255.0", &settings.net.stored[0].mask);
    sim::ParseIpv4("10.0.0.1", &settings.net.stored[0].gateway);
    board = std::make_unique<sim::Board>("", settings);
    bs = board->core.BootServices();
    EFI_SERVICE_BINDING_PROTOCOL *binding = nullptr;
    ASSERT_EQ(bs->HandleProtocol(board->network->NicHandle(0), &gEfiTcp4ServiceBindingProtocolGuid,
                                 reinterpret_cast<VOID **>(&binding)),
              EFI_SUCCESS);
    ASSERT_EQ(binding->CreateChild(binding, &child), EFI_SUCCESS);
    ASSERT_EQ(bs->HandleProtocol(child, &gEfiTcp4ProtocolGuid, reinterpret_cast<VOID **>(&tcp4)), EFI_SUCCESS);
  }
  void TearDown() override {
    if (listener >= 0) ::close(listener);
    board.reset();
  }

  // Builds an active open to the given remote address and port from the child's default station
  // address.
  EFI_TCP4_CONFIG_DATA Config(UINT8 a, UINT8 b, UINT8 c, UINT8 d, UINT16 port) {
    EFI_TCP4_CONFIG_DATA config{};
    config.TimeToLive = 128;
    config.AccessPoint.UseDefaultAddress = TRUE;
    config.AccessPoint.RemoteAddress = EFI_IPv4_ADDRESS{{a, b, c, d}};
    config.AccessPoint.RemotePort = port;
    config.AccessPoint.ActiveFlag = TRUE;
    return config;
  }
  // The event calls Flag::Set when signalled, so flag.count shows whether, and how often, a token
  // completed.
  EFI_EVENT Event(Flag *flag) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Flag::Set, flag, &event), EFI_SUCCESS);
    return event;
  }
  // Polls until the flag is raised or a virtual minute passed.
  void PollUntil(const Flag &flag) {
    uint64_t start = board->clock.NowNs();
    while (flag.count == 0 && board->clock.NowNs() - start < 60'000'000'000ull) tcp4->Poll(tcp4);
  }
  // Configures toward the routed address, waits for the connection token, and only then accepts on
  // the listener, so peer is the host end of the stack's socket.
  void Connect() {
    EFI_TCP4_CONFIG_DATA config = Config(10, 0, 0, 20, 80);
    ASSERT_EQ(tcp4->Configure(tcp4, &config), EFI_SUCCESS);
    Flag done;
    // The status starts at EFI_NOT_READY, and the stack writes the final status when it completes
    // the token.
    EFI_TCP4_CONNECTION_TOKEN token{{Event(&done), EFI_NOT_READY}};
    ASSERT_EQ(tcp4->Connect(tcp4, &token), EFI_SUCCESS);
    PollUntil(done);
    ASSERT_EQ(token.CompletionToken.Status, EFI_SUCCESS);
    peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
  }

  int listener = -1;
  int peer = -1;
  std::unique_ptr<sim::Board> board;
  EFI_BOOT_SERVICES *bs = nullptr;
  EFI_HANDLE child = nullptr;
  EFI_TCP4_PROTOCOL *tcp4 = nullptr;
};

// Connect, Receive, Transmit and Close on a child that was never configured each return
// EFI_NOT_STARTED, and each is recorded as one of the network's four refusals.
TEST_F(Tcp4StackTest, RequestsOnAnUnconfiguredChildAreNotStarted) {
  Flag flag;
  EFI_TCP4_CONNECTION_TOKEN connect{{Event(&flag), EFI_NOT_READY}};
  EFI_TCP4_RECEIVE_DATA rx{FALSE, 4, 1, {{4, nullptr}}};
  EFI_TCP4_IO_TOKEN io{{Event(&flag), EFI_NOT_READY}, {&rx}};
  EFI_TCP4_CLOSE_TOKEN close{{Event(&flag), EFI_NOT_READY}, FALSE};
  EXPECT_EQ(tcp4->Connect(tcp4, &connect), EFI_NOT_STARTED);
  EXPECT_EQ(tcp4->Receive(tcp4, &io), EFI_NOT_STARTED);
  EXPECT_EQ(tcp4->Transmit(tcp4, &io), EFI_NOT_STARTED);
  EXPECT_EQ(tcp4->Close(tcp4, &close), EFI_NOT_STARTED);
  EXPECT_EQ(board->network->Refusals().size(), 4u);
}

// A second Configure while configured is refused. Configure with nullptr resets the child, after
// which it can be configured again.
TEST_F(Tcp4StackTest, ConfiguringAConfiguredChildIsAccessDenied) {
  EFI_TCP4_CONFIG_DATA config = Config(10, 0, 0, 20, 80);
  EXPECT_EQ(tcp4->Configure(tcp4, &config), EFI_SUCCESS);
  EXPECT_EQ(tcp4->Configure(tcp4, &config), EFI_ACCESS_DENIED);
  EXPECT_EQ(tcp4->Configure(tcp4, nullptr), EFI_SUCCESS);
  EXPECT_EQ(tcp4->Configure(tcp4, &config), EFI_SUCCESS);
}

// The bytes are already on the socket when Receive is called, yet the event stays unsignalled
// until Poll runs. On completion rx.DataLength holds the 3 bytes received.
TEST_F(Tcp4StackTest, TokensCompleteOnlyInPollThroughTheirEvents) {
  Connect();
  char buffer[16] = {};
  Flag flag;
  EFI_TCP4_RECEIVE_DATA rx{FALSE, sizeof buffer, 1, {{sizeof buffer, buffer}}};
  EFI_TCP4_IO_TOKEN token{{Event(&flag), EFI_NOT_READY}, {&rx}};
  ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
  ASSERT_EQ(tcp4->Receive(tcp4, &token), EFI_SUCCESS);
  EXPECT_EQ(flag.count, 0);
  // A queued token used again is refused.
  EXPECT_EQ(tcp4->Receive(tcp4, &token), EFI_ACCESS_DENIED);
  PollUntil(flag);
  EXPECT_EQ(flag.count, 1);
  EXPECT_EQ(token.CompletionToken.Status, EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, rx.DataLength), "abc");
}

// The peer sends and then closes. The first Receive brings the two bytes with EFI_SUCCESS; the
// second comes back empty with EFI_CONNECTION_FIN.
TEST_F(Tcp4StackTest, ThePeersCloseIsConnectionFinWithNoData) {
  Connect();
  ASSERT_EQ(::send(peer, "xy", 2, 0), 2);
  ::close(peer);
  char buffer[16];
  for (const char *expected : {"xy", ""}) {
    Flag flag;
    EFI_TCP4_RECEIVE_DATA rx{FALSE, sizeof buffer, 1, {{sizeof buffer, buffer}}};
    EFI_TCP4_IO_TOKEN token{{Event(&flag), EFI_NOT_READY}, {&rx}};
    ASSERT_EQ(tcp4->Receive(tcp4, &token), EFI_SUCCESS);
    PollUntil(flag);
    EXPECT_EQ(std::string(buffer, rx.DataLength), expected);
    EXPECT_EQ(token.CompletionToken.Status, *expected == '\0' ? EFI_CONNECTION_FIN : EFI_SUCCESS);
  }
}

TEST_F(Tcp4StackTest, UnmappedDestinationNeverAnswersAndTimesOutInVirtualTimeOnly) {
  EFI_TCP4_OPTION option{};
  option.ConnectionTimeout = 10;
  EFI_TCP4_CONFIG_DATA config = Config(8, 8, 8, 8, 21);
  config.ControlOption = &option;
  ASSERT_EQ(tcp4->Configure(tcp4, &config), EFI_SUCCESS);
  Flag done;
  EFI_TCP4_CONNECTION_TOKEN token{{Event(&done), EFI_NOT_READY}};
  ASSERT_EQ(tcp4->Connect(tcp4, &token), EFI_SUCCESS);
  uint64_t start = board->clock.NowNs();
  PollUntil(done);
  EXPECT_EQ(token.CompletionToken.Status, EFI_TIMEOUT);
  EXPECT_GE(board->clock.NowNs() - start, 10'000'000'000ull);
  EXPECT_EQ(board->network->Counters().unansweredConnects, 1u);
  EXPECT_EQ(board->network->Counters().hostConnects, 0u);
  EXPECT_EQ(board->network->OpenSockets(), 0u);
}

// Resetting the child signals the pending receive at once, without Poll, with EFI_ABORTED, and
// closes its host socket.
TEST_F(Tcp4StackTest, ResettingTheChildFlushesItsTokensAsAborted) {
  Connect();
  char buffer[8];
  Flag flag;
  EFI_TCP4_RECEIVE_DATA rx{FALSE, sizeof buffer, 1, {{sizeof buffer, buffer}}};
  EFI_TCP4_IO_TOKEN token{{Event(&flag), EFI_NOT_READY}, {&rx}};
  ASSERT_EQ(tcp4->Receive(tcp4, &token), EFI_SUCCESS);
  EXPECT_EQ(tcp4->Configure(tcp4, nullptr), EFI_SUCCESS);
  EXPECT_EQ(flag.count, 1);
  EXPECT_EQ(token.CompletionToken.Status, EFI_ABORTED);
  EXPECT_EQ(board->network->OpenSockets(), 0u);
  ::close(peer);
}

// The host side must be 127.0.0.1. Port ranges map by offset, so guest 30005 goes to 30005 - 30000
// + 40000 = 40005. A port outside the range, or another guest address, gives 0. A * on both sides
// keeps the port, and a * guest port with a fixed host port is refused.
TEST(NetRouteTest, HostSideIsLoopbackOnly) {
  sim::NetRoute route;
  std::string error;
  EXPECT_FALSE(sim::NetRoute::Parse("10.0.0.10:21 10.0.0.10:21", &route, &error));
  EXPECT_NE(error.find("127.0.0.1"), std::string::npos);
  EXPECT_FALSE(sim::NetRoute::Parse("10.0.0.10:21 192.168.1.1:2121", &route, &error));
  ASSERT_TRUE(sim::NetRoute::Parse("10.0.0.10:30000-30009 127.0.0.1:40000-40009", &route, &error));
  EXPECT_EQ(route.HostPortFor(0x0A00000A, 30005), 40005);
  EXPECT_EQ(route.HostPortFor(0x0A00000A, 30010), 0);
  EXPECT_EQ(route.HostPortFor(0x0A00000B, 30005), 0);
  EXPECT_EQ(route.ToString(), "10.0.0.10:30000-30009 127.0.0.1:40000-40009");
  ASSERT_TRUE(sim::NetRoute::Parse("127.0.0.1:* 127.0.0.1:*", &route, &error));
  EXPECT_EQ(route.HostPortFor(0x7F000001, 4242), 4242);
  EXPECT_FALSE(sim::NetRoute::Parse("10.0.0.10:* 127.0.0.1:2121", &route, &error));
}

// Each ParseKey sets one board text key. A rejected value returns false and keeps what was set
// before, so Format still writes the earlier eth0 offer as a "key = value" line.
TEST(NetSettingsTest, BoardTextKeysRoundTrip) {
  sim::NetSettings net;
  std::string error;
  ASSERT_TRUE(net.ParseKey("net_nics", "2", &error));
  ASSERT_TRUE(net.ParseKey("net_nic_config", "hii", &error));
  ASSERT_TRUE(net.ParseKey("net_dhcp_eth1", "never", &error));
  ASSERT_TRUE(net.ParseKey("net_dhcp_eth0", "offer 10.1.2.77 255.255.255.0 10.1.2.1 after 2.5", &error));
  ASSERT_TRUE(net.ParseKey("net_config_eth0", "static 10.1.2.6 255.255.255.0 10.1.2.1", &error));
  ASSERT_TRUE(net.ParseKey("net_route", "10.0.0.10:21 127.0.0.1:2121", &error));
  EXPECT_FALSE(net.ParseKey("net_nics", "9", &error));
  EXPECT_FALSE(net.ParseKey("net_dhcp_eth0", "offer 10.1.2.77", &error));
  EXPECT_FALSE(net.ParseKey("net_wat", "1", &error));
  std::string text = net.Format();
  EXPECT_NE(text.find("net_dhcp_eth0 = offer 10.1.2.77 255.255.255.0 10.1.2.1 after 2.5\n"), std::string::npos);
  EXPECT_NE(text.find("net_dhcp_eth1 = never\n"), std::string::npos);
  EXPECT_NE(text.find("net_config_eth0 = static 10.1.2.6 255.255.255.0 10.1.2.1\n"), std::string::npos);
  EXPECT_NE(text.find("net_route = 10.0.0.10:21 127.0.0.1:2121\n"), std::string::npos);
  EXPECT_NE(text.find("net_nic_config = hii\n"), std::string::npos);
}

}  // namespace
