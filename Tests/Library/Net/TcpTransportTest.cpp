// The blocking TCP layer on the simulated board's TCP4 stack: NIC lookup,
// the default-address rule, time-outs in virtual time for destinations
// that never answer, and the end of a connection.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "NetTestSupport.h"

#include "NetState.h"
#include "TcpTransport.h"

namespace {

// One NIC-count scenario: how many NICs the board has, with the status and the exact console text
// expected from TcpGetNicHandle.
struct NicCountCase {
  unsigned nics;
  EFI_STATUS status;
  const char *message;
};

class TcpNicHandleTest : public simtest::NetBoardTest, public testing::WithParamInterface<NicCountCase> {
 protected:
  // The NIC count has to be in the settings before the board is built.
  void SetUp() override {
    settings.net.nicCount = GetParam().nics;
    NetBoardTest::SetUp();
  }
};

TEST_P(TcpNicHandleTest, OnlyASingleNicIsUsed) {
  // The global handle is cleared first, so the test sees whether this call set it; it should be
  // set only with exactly one NIC.
  gNicHandle = nullptr;
  EXPECT_EQ(TcpGetNicHandle(), GetParam().status);
  EXPECT_EQ(Console(), GetParam().message);
  EXPECT_EQ(gNicHandle != nullptr, GetParam().nics == 1);
  EXPECT_EQ(board->core.PoolBlocksInUse(), 1u);  // only the library's state
}

INSTANTIATE_TEST_SUITE_P(NicCounts, TcpNicHandleTest,
                         testing::Values(NicCountCase{0, EFI_NOT_FOUND, "No Tcp4ServiceBinding protocol found.\n"},
                                         NicCountCase{1, EFI_SUCCESS, ""},
                                         NicCountCase{2, EFI_DEVICE_ERROR, "There is only one NIC.\n"}));

// One NIC whose DHCP offer comes 3 s after the address is first asked for,
// and a map entry for a host listener of the test.
class TcpTransportTest : public simtest::NetBoardTest {
 protected:
  void SetUp() override {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::string error;
    sim::NetRoute route;
    ASSERT_TRUE(sim::NetRoute::Parse("10.0.0.20:80 127.0.0.1:" + std::to_string(ntohs(address.sin_port)), &route,
                                     &error));
    settings.net.routes = {route};
    // The DHCP address arrives 3 s after it is first asked for; the configure-before-address test
    // waits through this delay.
    settings.net.dhcp[0].delaySeconds = 3;
    NetBoardTest::SetUp();
    // The NIC handle is looked up once here for every test of this fixture.
    ASSERT_EQ(TcpGetNicHandle(), EFI_SUCCESS);
  }
  void TearDown() override {
    // The refused-connect test closes the listener itself and sets it to -1, so it is closed here
    // only while still open.
    if (listener >= 0) ::close(listener);
    NetBoardTest::TearDown();
  }

  int listener = -1;
};

TEST_F(TcpTransportTest, ConfigureBeforeTheDefaultAddressIsNoMappingAndTheChildStaysUsable) {
  static const UINT8 peer[4] = {10, 0, 0, 20};
  EFI_HANDLE child = nullptr;
  EFI_TCP4_PROTOCOL *tcp4 = TcpCreateChild(&child);
  ASSERT_NE(tcp4, nullptr);
  // Before DHCP has given an address, configuring fails with EFI_NO_MAPPING, yet the child must
  // remain usable afterwards.
  EXPECT_EQ(TcpConfigure(tcp4, peer, 80), EFI_NO_MAPPING);
  EFI_IP4_MODE_DATA mode;
  EXPECT_EQ(tcp4->GetModeData(tcp4, nullptr, nullptr, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(mode.IsConfigured);
  uint64_t start = board->clock.NowNs();
  // Polls the child until it reports being configured, for at most 10 s of virtual time; the 3 s
  // DHCP delay should end the loop first.
  while (!mode.IsConfigured && board->clock.NowNs() - start < 10'000'000'000ull) {
    tcp4->Poll(tcp4);
    tcp4->GetModeData(tcp4, nullptr, nullptr, &mode, nullptr, nullptr);
  }
  EXPECT_TRUE(mode.IsConfigured);
  // The limit of 2.999 s allows a little clock rounding around the 3 s delay.
  EXPECT_GE(board->clock.NowNs() - start, 2'999'000'000ull);
  EXPECT_EQ(TcpConfigure(tcp4, peer, 80), EFI_SUCCESS);
  // Configuring a configured child is refused.
  EXPECT_EQ(TcpConfigure(tcp4, peer, 80), EFI_ACCESS_DENIED);
  // Configuring with null undoes the configuration before the child is destroyed.
  tcp4->Configure(tcp4, nullptr);
  EXPECT_EQ(TcpDestroyChild(child), EFI_SUCCESS);
}

TEST_F(TcpTransportTest, DefaultAddressWaitReportsTheAddressDhcpGave) {
  EXPECT_TRUE(NetWaitDefaultAddress());
  // The whole console text is compared, including the address the board's DHCP settings hand out.
  EXPECT_EQ(Console(), "Wait a few seconds to get the default IP address...\nThe local IP address is: 192.168.1.77\n");
  EXPECT_EQ(Net().LiveTcpChildren(), 0u);
}

TEST_F(TcpTransportTest, ConnectToADestinationThatNeverAnswersTimesOutInVirtualTime) {
  ASSERT_TRUE(NetWaitDefaultAddress());
  // The console is cleared so that only the connect's own message is compared.
  board->consoleUart->Clear();
  TcpConnection connection;
  ASSERT_EQ(TcpConnectionCreate(&connection), EFI_SUCCESS);
  static const UINT8 nowhere[4] = {10, 9, 9, 9};
  ASSERT_EQ(TcpConfigure(connection.Tcp4, nowhere, 21), EFI_SUCCESS);
  uint64_t start = board->clock.NowNs();
  auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(TcpConnect(connection.Tcp4), EFI_TIMEOUT);
  // At least 10 s of virtual time must pass while under 3 s of real time does, which shows the
  // time-out runs on the board clock.
  EXPECT_GE(board->clock.NowNs() - start, 10'000'000'000ull);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count(), 3.0);
  EXPECT_EQ(Console(), "TcpConnect is timeout,return EFI_TIMEOUT.\n");
  // After the time-out, the connect token must have no event left open.
  EXPECT_EQ(NetState()->ConnectToken.CompletionToken.Event, nullptr);
  EXPECT_EQ(Net().Counters().unansweredConnects, 1u);
  // A host connect count of 0 shows no host socket was even tried for the unmapped address.
  EXPECT_EQ(Net().Counters().hostConnects, 0u);
  TcpConnectionDestroy(&connection);
  EXPECT_EQ(Net().LiveTcpChildren(), 0u);
  EXPECT_EQ(board->core.OpenEventCount(), 0u);
}

TEST_F(TcpTransportTest, ReceiveAfterThePeerClosedEndsWithFinAndNoData) {
  ASSERT_TRUE(NetWaitDefaultAddress());
  TcpConnection connection;
  ASSERT_EQ(TcpConnectionCreate(&connection), EFI_SUCCESS);
  static const UINT8 peer[4] = {10, 0, 0, 20};
  ASSERT_EQ(TcpConfigure(connection.Tcp4, peer, 80), EFI_SUCCESS);
  ASSERT_EQ(TcpConnect(connection.Tcp4), EFI_SUCCESS);
  // The accept comes after TcpConnect returns, since the listener's backlog holds the connection.
  // Five bytes are sent and the socket closed, so the data and the end of the connection arrive
  // together.
  int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(::send(accepted, "hello", 5, 0), 5);
  ::close(accepted);
  char buffer[64];
  UINT32 length = sizeof buffer;
  EXPECT_EQ(TcpReceive(connection.Tcp4, &connection.RxToken, buffer, &length, &connection.RxDone), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, length), "hello");
  length = sizeof buffer;
  // A second receive after the data must report the FIN with a length of 0.
  EXPECT_EQ(TcpReceive(connection.Tcp4, &connection.RxToken, buffer, &length, &connection.RxDone),
            EFI_CONNECTION_FIN);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(TcpClose(connection.Tcp4), EFI_SUCCESS);
  TcpConnectionDestroy(&connection);
  EXPECT_EQ(Net().OpenSockets(), 0u);
}

TEST_F(TcpTransportTest, RefusedConnectIsConnectionRefused) {
  ASSERT_TRUE(NetWaitDefaultAddress());
  ::close(listener);
  listener = -1;
  TcpConnection connection;
  ASSERT_EQ(TcpConnectionCreate(&connection), EFI_SUCCESS);
  static const UINT8 peer[4] = {10, 0, 0, 20};
  ASSERT_EQ(TcpConfigure(connection.Tcp4, peer, 80), EFI_SUCCESS);
  EXPECT_EQ(TcpConnect(connection.Tcp4), EFI_CONNECTION_REFUSED);
  TcpConnectionDestroy(&connection);
}

}  // namespace
