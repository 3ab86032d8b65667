// The FTP servers the network fixture started (Tests/Support/net): where
// they listen and what they serve, read from $NET_FIXTURE_DIR/NAME.env.
#pragma once

#include <cstdint>
#include <string>

#include "Net/NetSettings.h"

namespace simtest {

struct FtpServer {
  uint16_t port = 0;
  std::string root;      // the folder served (pure-ftpd) or the fixture's own folder
  std::string user;
  std::string password;
  std::string scenarioFile;  // scripted server only
};

// FALSE (with the reason) when the fixture did not start that server.
bool LoadFtpServer(const std::string &name, FtpServer *out, std::string *why);

// A board network with one NIC holding a static address at power-on and a
// map that sends the board's view of ServerAddress (port 21 to the
// server's port, every other port to the same port on the host) to the
// server.
sim::NetSettings NetSettingsForServer(const std::string &serverAddress, uint16_t serverPort);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);

}  // namespace simtest
