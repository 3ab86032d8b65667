/*
 * Implements the UpgradeTest fixture. SetUp loads the pure-ftpd server, builds the network map,
 * lets a subclass adjust the settings, and then powers the board through BootFlowTest. Serve
 * writes files into the server root and records their names so TearDown can remove them. The
 * protocol helpers and BoardFile run their bodies on the board through Run, so they need a board
 * that is powered.
 */
#include "UpgradeTestSupport.h"

#include <algorithm>
#include <filesystem>

#include "Devices/BootFlash.h"

#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Uet.h>

namespace upgradetest {

namespace fs = std::filesystem;

void UpgradeTest::UseNetwork(bool dhcpOffers, bool serverUp) {
  settings.net = sim::NetSettings();
  settings.net.dhcp[0].offers = dhcpOffers;
  std::string error;
  // A server that is down: its port on the host refuses connections.
  std::string port = serverUp ? std::to_string(server.port) : "1";
  for (const std::string &host : {std::string(kSoftwareServer), std::string(kTestHost)}) {
    sim::NetRoute control, data;
    // Port 21 of each host leads to the server's control port, or to the refusing port 1. The
    // wildcard route leads every other port of that host to the loopback address.
    ASSERT_TRUE(sim::NetRoute::Parse(host + ":21 127.0.0.1:" + port, &control, &error)) << error;
    ASSERT_TRUE(sim::NetRoute::Parse(host + ":* 127.0.0.1:*", &data, &error)) << error;
    settings.net.routes.push_back(control);
    settings.net.routes.push_back(data);
  }
  // pure-ftpd names 127.0.0.1 as its passive address.
  sim::NetRoute passive;
  ASSERT_TRUE(sim::NetRoute::Parse("127.0.0.1:* 127.0.0.1:*", &passive, &error)) << error;
  settings.net.routes.push_back(passive);
}

void UpgradeTest::SetUp() {
  std::string why;
  // A skip leaves board null, which is why subclass SetUp and this TearDown both check board.
  if (!simtest::LoadFtpServer("pureftpd", &server, &why)) GTEST_SKIP() << why;
  // UseNetwork runs first so that ConfigureBoard overrides replace its defaults. Both run before
  // BootFlowTest::SetUp because the settings take effect at power-on.
  UseNetwork();
  ConfigureBoard();
  BootFlowTest::SetUp();
}

void UpgradeTest::TearDown() {
  for (const std::string &name : served) fs::remove(server.root + "/" + name);
  if (board) BootFlowTest::TearDown();
}

sim::RunEnd UpgradeTest::DownloadSoftwareList(uint32_t *result) {
  return Run([result] {
    UET_PROTOCOL *uet = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gUetProtocolGuid, nullptr, reinterpret_cast<VOID **>(&uet)), EFI_SUCCESS);
    *result = uint32_t(uet->UetDownloadSoftwareList(uet));
  });
}

EFI_STATUS UpgradeTest::SetTestParameters(const std::string &host, const std::string &directory,
                                          const std::string &file) {
  // This stays the result if the body stops before the call, for example when the ASSERT fails.
  EFI_STATUS status = EFI_NOT_STARTED;
  Run([&] {
    UET_PROTOCOL *uet = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gUetProtocolGuid, nullptr, reinterpret_cast<VOID **>(&uet)), EFI_SUCCESS);
    status = uet->UetSetTestParameters(uet, const_cast<CHAR8 *>(host.c_str()), const_cast<CHAR8 *>(directory.c_str()),
                                       const_cast<CHAR8 *>(file.c_str()));
  });
  return status;
}

sim::RunEnd UpgradeTest::Idle(double seconds) {
  return Run([&] {
    // Idle(59) takes 118 half-second steps. A value such as 0.7 takes two steps (1.0 s) because
    // the loop runs while any time is left.
    for (double left = seconds; left > 0; left -= 0.5) board->clock.Advance(500000000ull);
  });
}

void UpgradeTest::Serve(const std::string &name, const Bytes &bytes) {
  fs::path path = fs::path(server.root) / name;
  fs::create_directories(path.parent_path());
  simtest::WriteFile(path.string(), std::string(bytes.begin(), bytes.end()));
  served.push_back(name);
}

uint32_t UpgradeTest::FlashWord(uint32_t offset) const { return board->bootFlash->Read32(offset); }

Bytes UpgradeTest::BoardFile(const std::string &path) {
  Bytes bytes;
  Run([&] {
    INT32 size = FileGetSize(path.c_str());
    // A negative size means no file, so the result is empty bytes. A zero-size file also comes
    // back empty.
    if (size < 0) return;
    bytes.resize(size_t(size));
    UINT32 read = 0;
    if (size > 0 && FileReadAll(path.c_str(), bytes.data(), UINT32(size), &read) != 1) bytes.clear();
  });
  return bytes;
}

std::vector<std::string> UpgradeTest::Ofs1Names() const {
  std::vector<std::string> names;
  // Reads the board's ofs1 directory on the host. Sorting gives a fixed order to compare against.
  for (const auto &entry : fs::directory_iterator(dir + "/ofs1")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace upgradetest
