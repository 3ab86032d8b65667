#include "Net/NetSettings.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {
namespace {

bool ParsePortNumber(const std::string &text, uint16_t *out) {
  // Digits only and at most five of them, so strtoul cannot overflow. Zero is rejected here
  // because ParsePortRange uses 0 for "*", and so is anything above 65535.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  if (v == 0 || v > 65535) return false;
  *out = uint16_t(v);
  return true;
}

// "P", "P-Q" or "*" (0..0).
bool ParsePortRange(const std::string &text, uint16_t *first, uint16_t *last) {
  if (text == "*") {
    *first = *last = 0;
    return true;
  }
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParsePortNumber(text, first)) return false;
    *last = *first;
    return true;
  }
  // P-Q needs P not above Q, so "80-90" gives 80 and 90 while "90-80" fails.
  return ParsePortNumber(text.substr(0, dash), first) && ParsePortNumber(text.substr(dash + 1), last) &&
         *first <= *last;
}

std::vector<std::string> Words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

bool ParseIpv4(const std::string &text, uint32_t *out) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  *out = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

std::string Ipv4Text(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

bool NetRoute::Parse(const std::string &text, NetRoute *out, std::string *error) {
  std::vector<std::string> words = Words(text);
  auto fail = [&](const std::string &why) {
    *error = "net_route '" + text + "': " + why;
    return false;
  };
  if (words.size() != 2) return fail("expected 'BOARD_ADDR:PORTS 127.0.0.1:PORTS'");
  size_t colon = words[0].rfind(':');
  size_t hostColon = words[1].rfind(':');
  if (colon == std::string::npos || hostColon == std::string::npos) return fail("both sides need ADDR:PORTS");
  NetRoute r;
  if (!ParseIpv4(words[0].substr(0, colon), &r.boardAddress)) return fail("bad board-side address");
  if (!ParsePortRange(words[0].substr(colon + 1), &r.firstPort, &r.lastPort)) return fail("bad board-side ports");
  uint32_t host = 0;
  if (!ParseIpv4(words[1].substr(0, hostColon), &host) || host != 0x7F000001u) {
    return fail("the host side must be 127.0.0.1: the simulated board reaches nothing else");
  }
  uint16_t hostFirst = 0, hostLast = 0;
  if (!ParsePortRange(words[1].substr(hostColon + 1), &hostFirst, &hostLast)) return fail("bad host-side ports");
  // A fixed host range must be as long as the board range: board 8000-8009 with host 9000-9009
  // passes (9 and 9), but host 9000-9005 fails. A host "*" (0) skips this check.
  if (hostFirst != 0 && hostLast - hostFirst != r.lastPort - r.firstPort) {
    return fail("both port ranges must have the same length");
  }
  // A board-side "*" can only map to host "*", since one fixed host port cannot take every board
  // port.
  if (hostFirst != 0 && r.firstPort == 0) return fail("every board-side port maps to the same host port: use *");
  // Only the first host port is kept; the end of the host range follows from the board range, as
  // ToString and HostPortFor compute it.
  r.hostFirstPort = hostFirst;
  *out = r;
  return true;
}

std::string NetRoute::ToString() const {
  auto range = [](uint16_t first, uint16_t last) {
    if (first == 0) return std::string("*");
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
  };
  uint16_t hostLast = hostFirstPort == 0 ? 0 : uint16_t(hostFirstPort + (lastPort - firstPort));
  return Ipv4Text(boardAddress) + ":" + range(firstPort, lastPort) + " 127.0.0.1:" + range(hostFirstPort, hostLast);
}

// Returns 0 for no match. With board 8000-8009 and host 9000, port 8003 maps to 9003; a board "*"
// accepts any port, and a host "*" keeps the port unchanged.
uint16_t NetRoute::HostPortFor(uint32_t address, uint16_t port) const {
  if (address != boardAddress) return 0;
  if (firstPort != 0 && (port < firstPort || port > lastPort)) return 0;
  return hostFirstPort == 0 ? port : uint16_t(hostFirstPort + (port - firstPort));
}

bool DhcpPlan::Parse(const std::string &text, DhcpPlan *out) {
  std::vector<std::string> w = Words(text);
  DhcpPlan plan;
  if (w.size() == 1 && w[0] == "never") {
    plan.offers = false;
    *out = plan;
    return true;
  }
  // A plan is exactly the six words 'offer ADDR MASK GATEWAY after SECONDS'.
  if (w.size() != 6 || w[0] != "offer" || w[4] != "after") return false;
  if (!ParseIpv4(w[1], &plan.address) || !ParseIpv4(w[2], &plan.mask) || !ParseIpv4(w[3], &plan.gateway)) return false;
  char *end = nullptr;
  plan.delaySeconds = std::strtod(w[5].c_str(), &end);
  // The whole word must be a number; !(x >= 0) also rejects NaN, and delays above 1e6 seconds
  // fail.
  if (*end != '\0' || !(plan.delaySeconds >= 0) || plan.delaySeconds > 1e6) return false;
  *out = plan;
  return true;
}

std::string DhcpPlan::ToString() const {
  if (!offers) return "never";
  std::ostringstream out;
  out << "offer " << Ipv4Text(address) << " " << Ipv4Text(mask) << " " << Ipv4Text(gateway) << " after "
      << delaySeconds;
  return out.str();
}

bool StoredNicConfig::Parse(const std::string &text, StoredNicConfig *out) {
  std::vector<std::string> w = Words(text);
  StoredNicConfig c;
  // Anything other than the three forms, including extra words, fails without touching *out.
  if (w.size() == 1 && w[0] == "none") {
    c.kind = Kind::None;
  } else if (w.size() == 1 && w[0] == "dhcp") {
    c.kind = Kind::Dhcp;
  } else if (w.size() == 4 && w[0] == "static" && ParseIpv4(w[1], &c.address) && ParseIpv4(w[2], &c.mask) &&
             ParseIpv4(w[3], &c.gateway)) {
    c.kind = Kind::Static;
  } else {
    return false;
  }
  *out = c;
  return true;
}

std::string StoredNicConfig::ToString() const {
  switch (kind) {
    case Kind::None: return "none";
    case Kind::Dhcp: return "dhcp";
    case Kind::Static: return "static " + Ipv4Text(address) + " " + Ipv4Text(mask) + " " + Ipv4Text(gateway);
  }
  // Reached only for a kind value outside the three enumerators.
  return "none";
}

// Keys starting with "net_" belong to these settings.
bool NetSettings::IsNetKey(const std::string &key) { return key.rfind("net_", 0) == 0; }

bool NetSettings::ParseKey(const std::string &key, const std::string &value, std::string *error) {
  auto nicIndex = [&](const std::string &prefix, unsigned *index) {
    // A per-NIC key is the prefix plus one digit below kMaxNics: if kMaxNics were 4,
    // "net_dhcp_eth3" would pass and "net_dhcp_eth4" would fail.
    if (key.rfind(prefix, 0) != 0 || key.size() != prefix.size() + 1) return false;
    char digit = key[prefix.size()];
    if (digit < '0' || digit >= char('0' + kMaxNics)) return false;
    *index = unsigned(digit - '0');
    return true;
  };
  unsigned index = 0;
  if (key == "net_nics") {
    // Takes a single digit from 0 to kMaxNics inclusive.
    if (value.size() != 1 || value[0] < '0' || value[0] > char('0' + kMaxNics)) {
      *error = "net_nics must be 0.." + std::to_string(kMaxNics);
      return false;
    }
    nicCount = unsigned(value[0] - '0');
  } else if (key == "net_nic_config") {
    if (value == "protocol") {
      way = NicConfigWay::Protocol;
    } else if (value == "hii") {
      way = NicConfigWay::Hii;
    } else {
      *error = "net_nic_config must be protocol or hii";
      return false;
    }
  } else if (nicIndex("net_dhcp_eth", &index)) {
    if (!DhcpPlan::Parse(value, &dhcp[index])) {
      *error = key + " must be 'never' or 'offer ADDR MASK GATEWAY after SECONDS'";
      return false;
    }
  } else if (nicIndex("net_config_eth", &index)) {
    if (!StoredNicConfig::Parse(value, &stored[index])) {
      *error = key + " must be none, dhcp or 'static ADDR MASK GATEWAY'";
      return false;
    }
  } else if (key == "net_route") {
    NetRoute route;
    if (!NetRoute::Parse(value, &route, error)) return false;
    // Each net_route line adds a route, while every other key overwrites its earlier value.
    routes.push_back(route);
  } else {
    *error = "unknown setting '" + key + "'";
    return false;
  }
  return true;
}

std::string NetSettings::Format() const {
  std::ostringstream out;
  out << "# Network: NICs (0.." << kMaxNics << "); how the firmware finds their configuration (protocol | hii)\n"
      << "net_nics = " << nicCount << "\n"
      << "net_nic_config = " << (way == NicConfigWay::Protocol ? "protocol" : "hii") << "\n"
      << "# Per NIC: DHCP plan (never | offer ADDR MASK GATEWAY after SECONDS) and the configuration\n"
      << "# stored at power-on (none | dhcp | static ADDR MASK GATEWAY)\n";
  // Only the first nicCount NICs are written; entries at higher indexes are kept but not
  // formatted.
  for (unsigned i = 0; i < nicCount; ++i) {
    out << "net_dhcp_eth" << i << " = " << dhcp[i].ToString() << "\n";
    out << "net_config_eth" << i << " = " << stored[i].ToString() << "\n";
  }
  out << "# Network map: board-view ADDR:PORTS to host 127.0.0.1:PORTS (* = every port / the same port);\n"
      << "# a board-view endpoint without an entry never answers\n";
  // Routes come out in the order they were parsed, one line each.
  for (const NetRoute &route : routes) out << "net_route = " << route.ToString() << "\n";
  return out.str();
}

}  // namespace sim
