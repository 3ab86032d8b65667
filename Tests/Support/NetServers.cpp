/*
 * Reads the settings file the network fixture wrote for one FTP server, builds board network
 * settings whose routes send the board's traffic for a server address to the host, and gives
 * whole-file read and write helpers. LoadFtpServer fills an FtpServer only when the file exists
 * and names a port; the port it reads is what NetSettingsForServer takes as serverPort.
 */
#include "Support/NetServers.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace simtest {

bool LoadFtpServer(const std::string &name, FtpServer *out, std::string *why) {
  const char *dir = std::getenv("NET_FIXTURE_DIR");
  if (dir == nullptr || *dir == '\0') {
    *why = "NET_FIXTURE_DIR is not set (the tests run under ctest with the NetServers fixture)";
    return false;
  }
  std::ifstream in(std::string(dir) + "/" + name + ".env");
  if (!in) {
    *why = "the fixture did not start " + name;
    return false;
  }
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    // Lines without '=' are skipped, a repeated key keeps its last value, and the value is
    // everything after the first '=', so "PASSWORD=a=b" gives "a=b".
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  FtpServer server;
  // A missing or non-numeric PORT parses as 0, which the check below rejects; missing text keys
  // become empty strings.
  server.port = uint16_t(std::strtoul(values["PORT"].c_str(), nullptr, 10));
  server.root = values["ROOT"];
  server.user = values["USER"];
  server.password = values["PASSWORD"];
  server.scenarioFile = values["SCENARIO"];
  if (server.port == 0) {
    *why = name + ".env has no port";
    return false;
  }
  *out = server;
  return true;
}

sim::NetSettings NetSettingsForServer(const std::string &serverAddress, uint16_t serverPort) {
  sim::NetSettings net;
  net.nicCount = 1;
  net.stored[0].kind = sim::StoredNicConfig::Kind::Static;
  sim::ParseIpv4("10.0.0.6", &net.stored[0].address);
  sim::ParseIpv4("255.255.255.0", &net.stored[0].mask);
  sim::ParseIpv4("10.0.0.1", &net.stored[0].gateway);
  std::string error;
  sim::NetRoute control, data;
  sim::NetRoute::Parse(serverAddress + ":21 127.0.0.1:" + std::to_string(serverPort), &control, &error);
  sim::NetRoute::Parse(serverAddress + ":* 127.0.0.1:*", &data, &error);
  net.routes = {control, data};
  return net;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // Reads in binary; a file that cannot be opened gives "".
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &content) {
  // An existing file is truncated before the content is written.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace simtest
