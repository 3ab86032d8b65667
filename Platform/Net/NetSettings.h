// The board's network as board.txt describes it: how many NICs, how the
// firmware finds their configuration, each NIC's DHCP plan and stored
// configuration, and the map from the board's view of remote endpoints to
// host endpoints on 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One entry of the network map: board-view address and port range to host
// ports on 127.0.0.1. Ports 0..0 on the board side mean every port; host
// port 0 means "the same port as on the board side".
struct NetRoute {
  uint32_t boardAddress = 0;  // host order
  uint16_t firstPort = 0;
  uint16_t lastPort = 0;
  uint16_t hostFirstPort = 0;

  // "ADDR:PORT[-PORT] 127.0.0.1:PORT[-PORT]", with "*" for every port /
  // the same port.
  static bool Parse(const std::string &text, NetRoute *out, std::string *error);
  std::string ToString() const;
  // The host port a board-view endpoint reaches through this entry, or 0.
  uint16_t HostPortFor(uint32_t address, uint16_t port) const;
};

// What the simulated DHCP server offers a NIC: an address after a delay of
// virtual time, or nothing ever.
struct DhcpPlan {
  bool offers = true;
  uint32_t address = 0xC0A8014Du;  // 192.168.1.77
  uint32_t mask = 0xFFFFFF00u;
  uint32_t gateway = 0xC0A80101u;
  double delaySeconds = 2;

  // "never" or "offer ADDR MASK GATEWAY after SECONDS".
  static bool Parse(const std::string &text, DhcpPlan *out);
  std::string ToString() const;
};

// The NIC's stored IPv4 configuration at power-on.
struct StoredNicConfig {
  enum class Kind { None, Dhcp, Static } kind = Kind::None;
  uint32_t address = 0, mask = 0, gateway = 0;  // static only, host order

  // "none", "dhcp" or "static ADDR MASK GATEWAY".
  static bool Parse(const std::string &text, StoredNicConfig *out);
  std::string ToString() const;
};

enum class NicConfigWay { Protocol, Hii };

struct NetSettings {
  static constexpr unsigned kMaxNics = 4;

  unsigned nicCount = 1;
  NicConfigWay way = NicConfigWay::Protocol;
  DhcpPlan dhcp[kMaxNics];
  StoredNicConfig stored[kMaxNics];
  std::vector<NetRoute> routes;

  // Keys starting with "net_": "net_nics", "net_nic_config",
  // "net_dhcp_ethN", "net_config_ethN", "net_route" (repeatable).
  static bool IsNetKey(const std::string &key);
  bool ParseKey(const std::string &key, const std::string &value, std::string *error);
  // The lines board.txt carries, with their comments.
  std::string Format() const;
};

bool ParseIpv4(const std::string &text, uint32_t *out);
std::string Ipv4Text(uint32_t address);

}  // namespace sim
