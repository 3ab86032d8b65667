// A test board for the network library: the library's state created as
// BootAgent's entry does, optionally the storage drivers (NandCtl and
// StorageInit) for downloads onto "cfcard:" and "mfs:".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Net/SimNetwork.h"
#include "Support/BoardFixture.h"
#include "Support/NetServers.h"

#include <Library/NetLib.h>

namespace simtest {

class NetBoardTest : public BoardTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // NandCtl and StorageInit, so that "cfcard:" and "mfs:" are there.
  void LoadStorage();
  sim::SimNetwork &Net() { return *board->network; }
  std::string Memory(uint32_t address, uint32_t length) {
    const uint8_t *bytes = board->memory.Map(address, length);
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length);
  }
  // The whole file read through the file API.
  std::string BoardFile(const std::string &path);

  EFI_HANDLE image = nullptr;
  bool storage = false;
};

// NetBoardTest on a board whose map reaches one of the fixture's servers
// under the board-view address ServerAddress(); skipped when the fixture
// did not start that server.
class FtpServerTest : public NetBoardTest {
 protected:
  virtual const char *ServerName() const = 0;
  virtual std::string ServerAddress() const { return "127.0.0.1"; }
  void SetUp() override;

  FtpServer server;
};

}  // namespace simtest
