// The board address procedure and the NIC configuration under it, on both
// ways the platform offers the NICs' configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Devices/FlashAccessProtocol.h"
#include "NetTestSupport.h"

#include <Library/BootupCCLib.h>
#include <Records/SysParamArea.h>

#include "NetState.h"
#include "NicList.h"

namespace {

const sim::NicConfigWay kWays[] = {sim::NicConfigWay::Protocol, sim::NicConfigWay::Hii};

uint32_t Ip(const char *text) {
  uint32_t value = 0;
  sim::ParseIpv4(text, &value);
  return value;
}

class NetBoardAddressTest : public simtest::NetBoardTest, public testing::WithParamInterface<sim::NicConfigWay> {
 protected:
  // The order matters. The NIC way is set and Configure() lets a subclass change the settings
  // before NetBoardTest::SetUp builds the board from them. The system parameter state is created
  // only after the board exists.
  void SetUp() override {
    settings.net.way = GetParam();
    Configure();
    NetBoardTest::SetUp();
    ASSERT_NE(SysParamStateCreate(), nullptr);  // the area the address is saved in
  }
  // Hook for subclasses to change the settings before the board is made; the default keeps the
  // fixture's settings as they are.
  virtual void Configure() {}
  void Offer(const char *address, double delaySeconds) {
    settings.net.dhcp[0].offers = true;
    settings.net.dhcp[0].address = Ip(address);
    settings.net.dhcp[0].mask = Ip("255.255.255.0");
    settings.net.dhcp[0].gateway = (Ip(address) & 0xFFFFFF00u) | 1;
    settings.net.dhcp[0].delaySeconds = delaySeconds;
  }
  // The configuration record the NIC has stored, read from the front of its variable. Returns null
  // when the variable is shorter than one record, which includes an empty variable where nothing
  // was stored.
  const NIC_IP4_CONFIG_INFO *Stored(unsigned nic) {
    const std::vector<uint8_t> &bytes = Net().Nic(nic).Variable();
    return bytes.size() < sizeof(NIC_IP4_CONFIG_INFO) ? nullptr
                                                       : reinterpret_cast<const NIC_IP4_CONFIG_INFO *>(bytes.data());
  }
  // The board address pair (tag, value) of the main parameter copy in flash.
  uint32_t SavedTag() const { return FlashWord(kMainParams + SP_OFF_ADDRESS); }
  // The value word follows the tag word 4 bytes further on.
  uint32_t SavedAddress() const { return FlashWord(kMainParams + SP_OFF_ADDRESS + 4); }
  // The main parameter copy's address as the flash offset FlashWord takes; the backup copy is
  // reached by subtracting the same base.
  static constexpr uint32_t kMainParams = SYS_PARAM_MAIN_ADDR - 0x40000000u;
  // Counts how often what appears in the console. Each search resumes one character past the last
  // match, so overlapping matches are counted too.
  size_t Count(const std::string &what) const {
    size_t n = 0;
    for (size_t at = Console().find(what); at != std::string::npos; at = Console().find(what, at + 1)) ++n;
    return n;
  }
};

class DhcpOfferTest : public NetBoardAddressTest {
  // The offer comes 4 s in, before the first check, so no wait message is expected.
  void Configure() override { Offer("10.1.2.77", 4); }
};

// The offered address is .77, yet the expected result is host 6 of its subnet. It is applied
// statically with the offer's mask and gateway and saved to both flash copies.
TEST_P(DhcpOfferTest, OfferLeadsToTheFixedAddressInItsSubnetAppliedAndSaved) {
  // The parameter areas are set up before the pool count is taken, so the buffers they keep are
  // not counted against the procedure.
  ASSERT_EQ(InitBoardParamAreas(), 0);  // the area's own buffers stay for the driver's life
  size_t poolBefore = board->core.PoolBlocksInUse();
  EXPECT_EQ(NetConfigureBoardAddress(), EFI_SUCCESS) << Console();
  sim::SimNic &nic = Net().Nic(0);
  EXPECT_TRUE(nic.Bound());
  EXPECT_EQ(nic.Address(), Ip("10.1.2.6"));
  EXPECT_EQ(nic.Mask(), Ip("255.255.255.0"));
  EXPECT_EQ(nic.Gateway(), Ip("10.1.2.1"));
  ASSERT_NE(Stored(0), nullptr);
  EXPECT_EQ(Stored(0)->ConfigSource, UINT32(NIC_IP4_CONFIG_SOURCE_STATIC));
  EXPECT_EQ(Stored(0)->RouteTableSize, 2u);
  // The address saved is the board's own, not its subnet: the caller's
  // address is not overwritten with address AND mask.
  EXPECT_EQ(SavedTag(), uint32_t(SP_TAG_ADDRESS_SET));
  EXPECT_EQ(SavedAddress(), 0x0A010206u);
  // The backup parameter copy must hold the same address as the main one.
  EXPECT_EQ(FlashWord(SYS_PARAM_BACKUP_ADDR - 0x40000000u + SP_OFF_ADDRESS + 4), 0x0A010206u);
  EXPECT_NE(Console().find("IpForSave.v4.Addr:a.1.2.6\ndwIP = a010206\n"), std::string::npos) << Console();
  EXPECT_EQ(Console().find("Save SPIP"), std::string::npos);
  EXPECT_EQ(Count("Waitting ...\n"), 0u);
  // Nothing of the NIC lists is left behind.
  EXPECT_EQ(board->core.PoolBlocksInUse(), poolBefore);
  EXPECT_EQ(board->core.OpenEventCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, DhcpOfferTest, testing::ValuesIn(kWays));

class LateOfferTest : public NetBoardAddressTest {
  // An offer 25 s late misses the first check, so exactly one wait message is expected before the
  // offer is taken.
  void Configure() override { Offer("10.1.2.77", 25); }
};

TEST_P(LateOfferTest, AnOfferAfterTheFirstCheckIsTakenAtALaterOne) {
  EXPECT_EQ(NetConfigureBoardAddress(), EFI_SUCCESS) << Console();
  EXPECT_EQ(Count("Waitting ...\n"), 1u);
  EXPECT_EQ(Net().Nic(0).Address(), Ip("10.1.2.6"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LateOfferTest, testing::ValuesIn(kWays));

class OfferEndingIn6Test : public NetBoardAddressTest {
  // The offered address already ends in 6. The test expects the NIC to keep its DHCP
  // configuration, with no static one applied.
  void Configure() override { Offer("10.1.2.6", 1); }
};

TEST_P(OfferEndingIn6Test, StaysADhcpConfiguration) {
  EXPECT_EQ(NetConfigureBoardAddress(), EFI_SUCCESS) << Console();
  EXPECT_EQ(Net().Nic(0).StaticApplies(), 0u);
  ASSERT_NE(Stored(0), nullptr);
  EXPECT_EQ(Stored(0)->ConfigSource, UINT32(NIC_IP4_CONFIG_SOURCE_DHCP));
  EXPECT_EQ(SavedAddress(), 0x0A010206u);

  // The next run finds DHCP set already: that is no failure, and the same
  // address is not written again.
  board->consoleUart->Clear();
  // The flash writes are counted before the second run, so the test can show that the second run
  // writes nothing.
  size_t writesBefore = board->flashAccess->WriteCalls().size();
  EXPECT_EQ(NetConfigureBoardAddress(), EFI_SUCCESS) << Console();
  EXPECT_EQ(SavedAddress(), 0x0A010206u);
  EXPECT_EQ(board->flashAccess->WriteCalls().size(), writesBefore);
}

INSTANTIATE_TEST_SUITE_P(Ways, OfferEndingIn6Test, testing::ValuesIn(kWays));

class NoOfferTest : public NetBoardAddressTest {
  void Configure() override { settings.net.dhcp[0].offers = false; }
};

TEST_P(NoOfferTest, FourWaitsThenAnErrorAndNothingAppliedOrSaved) {
  // The four waits together must take at least 50 s of virtual time before the procedure gives up
  // with EFI_TIMEOUT.
  uint64_t start = board->clock.NowNs();
  size_t poolBefore = board->core.PoolBlocksInUse();
  EXPECT_EQ(NetConfigureBoardAddress(), EFI_TIMEOUT);
  EXPECT_GE(board->clock.NowNs() - start, 50'000'000'000ull);
  EXPECT_EQ(Count("Waitting ...\n"), 4u);
  EXPECT_NE(Console().find("No address from DHCP, the board address is left unset\n"), std::string::npos);
  EXPECT_EQ(Console().find("IpForSave"), std::string::npos);
  EXPECT_EQ(SavedTag(), 0xFFFFFFFFu);  // the parameter area was never touched
  EXPECT_EQ(Net().Nic(0).StaticApplies(), 0u);
  EXPECT_FALSE(Net().Nic(0).Bound());
  EXPECT_EQ(board->core.PoolBlocksInUse(), poolBefore);
}

INSTANTIATE_TEST_SUITE_P(Ways, NoOfferTest, testing::ValuesIn(kWays));

class TwoNicsTest : public NetBoardAddressTest {
  void Configure() override {
    // Two NICs, where only the first one's DHCP server answers.
    settings.net.nicCount = 2;
    Offer("10.1.2.77", 1);
    settings.net.dhcp[1].offers = false;
  }
};

TEST_P(TwoNicsTest, NamesFollowListOrderAndEth0IsTheBoardsNic) {
  // The list is built and freed here only to check its names. It is freed before the board address
  // procedure runs.
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  ASSERT_NE(NicFindByName(u"eth0"), nullptr);
  ASSERT_NE(NicFindByName(u"eth1"), nullptr);
  EXPECT_EQ(NicFindByName(u"eth0")->Handle, Net().NicHandle(0));
  EXPECT_EQ(NicFindByName(u"eth1")->Handle, Net().NicHandle(1));
  EXPECT_EQ(NicFindByName(u"eth2"), nullptr);
  NicListFree();

  board->consoleUart->Clear();
  EXPECT_EQ(NetConfigureBoardAddress(), EFI_SUCCESS) << Console();
  EXPECT_EQ(Net().Nic(0).Address(), Ip("10.1.2.6"));
  // eth1 gets no offer. The test expects it never to be started and a console note that it is not
  // configured.
  EXPECT_FALSE(Net().Nic(1).Started());
  EXPECT_NE(Console().find("The ip info of eth1 is not configured! \n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoNicsTest, testing::ValuesIn(kWays));

struct StaticCase {
  const char *address;
  const char *mask;
  const char *gateway;
};

class StaticAddressTest : public NetBoardAddressTest {};

TEST_P(StaticAddressTest, AddressesThatMakeNoHostInTheSubnetAreRefused) {
  // Each case is invalid for the reason beside it. Every one must be refused with
  // EFI_INVALID_PARAMETER and must leave no record stored.
  const StaticCase cases[] = {
      {"10.1.2.0", "255.255.255.0", "10.1.2.1"},    // host part 0
      {"10.1.2.255", "255.255.255.0", "10.1.2.1"},  // host part all ones
      {"10.1.2.6", "255.255.255.0", "10.1.3.1"},    // gateway outside the subnet
      {"10.1.2.6", "0.0.0.0", "10.1.2.1"},          // no mask
      {"0.0.0.0", "255.255.255.0", "10.1.2.1"},     // no address
      {"224.0.0.6", "255.255.255.0", "224.0.0.1"},  // not class A, B or C
      {"10.1.2.6", "255.255.255.0", "10.1.2.255"},  // gateway not a host
  };
  for (const StaticCase &c : cases) {
    // The NIC list is rebuilt before every NicSetAddress call, as in every other call in this
    // file.
    ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
    uint32_t a = Ip(c.address), m = Ip(c.mask), g = Ip(c.gateway);
    UINT8 address[4] = {UINT8(a >> 24), UINT8(a >> 16), UINT8(a >> 8), UINT8(a)};
    UINT8 mask[4] = {UINT8(m >> 24), UINT8(m >> 16), UINT8(m >> 8), UINT8(m)};
    UINT8 gateway[4] = {UINT8(g >> 24), UINT8(g >> 16), UINT8(g >> 8), UINT8(g)};
    EXPECT_EQ(NicSetAddress(u"eth0", image, FALSE, address, mask, gateway, FALSE), EFI_INVALID_PARAMETER)
        << c.address << " " << c.mask << " " << c.gateway;
    EXPECT_EQ(Stored(0), nullptr);
  }
  // A valid one is applied, and the caller's buffers are left as they were.
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  UINT8 address[4] = {10, 1, 2, 6}, mask[4] = {255, 255, 255, 0}, gateway[4] = {10, 1, 2, 1};
  EXPECT_EQ(NicSetAddress(u"eth0", image, FALSE, address, mask, gateway, FALSE), EFI_SUCCESS);
  EXPECT_EQ(address[3], 6);
  EXPECT_EQ(Net().Nic(0).Address(), Ip("10.1.2.6"));
}

TEST_P(StaticAddressTest, DhcpOnANicRunningDhcpIsAlreadyStartedAndChangesNothing) {
  // Zero-filled address, mask and gateway, passed while DHCP is asked for.
  static const UINT8 none[4] = {};
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  ASSERT_EQ(NicSetAddress(u"eth0", image, TRUE, none, none, none, FALSE), EFI_SUCCESS);
  // The DHCP start count is taken after the first setting, so the test can show that the repeated
  // setting starts none.
  unsigned starts = Net().Nic(0).DhcpStarts();
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  EXPECT_EQ(NicSetAddress(u"eth0", image, TRUE, none, none, none, FALSE), EFI_ALREADY_STARTED);
  EXPECT_EQ(Net().Nic(0).DhcpStarts(), starts);
  // A different permanent flag is a change.
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  EXPECT_EQ(NicSetAddress(u"eth0", image, TRUE, none, none, none, TRUE), EFI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Ways, StaticAddressTest, testing::ValuesIn(kWays));

class DamagedStoreTest : public NetBoardAddressTest {};

TEST_P(DamagedStoreTest, RouteCountBeyondTheStoreIsNotTrusted) {
  // A stored record that claims more routes than its 252-byte block holds.
  std::vector<uint8_t> bytes(NIC_IP4_CONFIG_BLOCK_SIZE, 0);
  // A zero-filled block of the stored size, with a record at its front.
  NIC_IP4_CONFIG_INFO *record = reinterpret_cast<NIC_IP4_CONFIG_INFO *>(bytes.data());
  record->ConfigSource = NIC_IP4_CONFIG_SOURCE_STATIC;
  record->StationAddress = EFI_IPv4_ADDRESS{{10, 1, 2, 9}};
  // 1000 routes cannot fit in the block. The NIC must still be listed, but with no ConfigInfo
  // taken from the record.
  record->RouteTableSize = 1000;
  Net().Nic(0).SetVariableBytes(bytes);
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  NicInfo *nic = NicFindByName(u"eth0");
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(nic->ConfigInfo, nullptr);
  NicListFree();
  // Sixteen routes fill the block exactly (on the board): still trusted
  // where they fit.
  record->RouteTableSize = UINT32(NIC_CONFIG_MAX_ROUTES);
  Net().Nic(0).SetVariableBytes(bytes);
  ASSERT_EQ(NicListBuild(image), EFI_SUCCESS);
  ASSERT_NE(NicFindByName(u"eth0"), nullptr);
  EXPECT_NE(NicFindByName(u"eth0")->ConfigInfo, nullptr);
  NicListFree();
}

INSTANTIATE_TEST_SUITE_P(Ways, DamagedStoreTest, testing::ValuesIn(kWays));

}  // namespace
