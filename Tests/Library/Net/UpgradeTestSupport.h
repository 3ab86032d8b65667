// Boards that fetch software from the pure-ftpd of the network fixture:
// the boot flow's four-driver board (real kvfs, ofs1 in its directory)
// with a network whose map leads the software server and the test host to
// the fixture's server. Files the board fetches go into the server's root.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "BootupCC/boot/BootFlowTestSupport.h"
#include "Support/NetServers.h"

namespace upgradetest {

using boottest::Bytes;

constexpr const char *kSoftwareServer = "192.168.1.10";
constexpr const char *kTestHost = "192.168.1.20";

class UpgradeTest : public boottest::BootFlowTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // Runs UetDownloadSoftwareList (or UetSetTestParameters) as the boot
  // manager does; *Result receives its result.
  sim::RunEnd DownloadSoftwareList(uint32_t *result);
  EFI_STATUS SetTestParameters(const std::string &host, const std::string &directory, const std::string &file);
  // Lets board time pass (the board idles in the boot manager) until a
  // reset or `seconds` have gone by.
  sim::RunEnd Idle(double seconds);

  // A file in the server's root (directories made), and the board's copy.
  void Serve(const std::string &name, const Bytes &bytes);
  void Serve(const std::string &name, const std::string &text) { Serve(name, Bytes(text.begin(), text.end())); }
  Bytes BoardFile(const std::string &path);
  uint32_t FlashWord(uint32_t offset) const;
  // Names in the board's ofs1 folder, sorted.
  std::vector<std::string> Ofs1Names() const;

 protected:
  // The network of the next power-on: DHCP as the fresh board has it and a
  // map that leads both servers to the fixture's pure-ftpd.
  void UseNetwork(bool dhcpOffers = true, bool serverUp = true);
  // Changes settings for the board before it powers on (after
  // UseNetwork()).
  virtual void ConfigureBoard() {}

  simtest::FtpServer server;
  std::vector<std::string> served;  // removed again at tear-down
};

}  // namespace upgradetest
