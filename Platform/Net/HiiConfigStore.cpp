/*
 * Implements the HII configuration routing protocol and, for each NIC, a configuration access
 * protocol over the NIC's stored IP4 configuration variable. AddNic builds a child handle for each
 * NIC. The handle carries the access protocol and a device path made of the NIC's MAC node plus a
 * vendor node with the variable's GUID, and AddNic records that path as lowercase hex. FindStore
 * later matches a request's GUID, NAME and PATH fields against that hex. ExtractConfig reads the
 * variable into a fixed-size block and returns a window of it as an OFFSET/WIDTH/VALUE string;
 * RouteConfig copies the variable into a block, patches it through ConfigToBlock and hands it back
 * to the NIC. Strings are narrowed to one char per CHAR16 for parsing, and replies are widened
 * into pool memory by PoolString.
 */
#include "Net/HiiConfigStore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Net/SimNetwork.h"
#include "Net/SimNic.h"

#include <Protocol/DevicePath.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/NicIp4Config.h>

namespace sim {
namespace {

// Recovers the HiiConfigStore whose routing_ member holds this interface, for the routing lambdas
// set up in the constructor.
HiiConfigStore *Owner(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self) {
  return Bound<EFI_HII_CONFIG_ROUTING_PROTOCOL, HiiConfigStore>::From(self);
}

std::string Narrow(const CHAR16 *text) {
  std::string out;
  if (text == nullptr) return out;
  // Each CHAR16 becomes exactly one char, with code units of 0x80 and above turned into '?', so a
  // count of narrowed characters is also a count of original characters; copying stops at 65536
  // characters.
  for (; *text != 0 && out.size() < 65536; ++text) out.push_back(char(*text < 0x80 ? *text : '?'));
  return out;
}

// Two lowercase digits per byte in memory order, e.g. {0x3A, 0x05} gives "3a05"; AddNic and
// FindStore compare paths and the GUID in this form.
std::string Hex(const uint8_t *bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
  return out;
}

std::string Lower(std::string text) {
  for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value of "&KEY=" (or "KEY=" at the start), up to the next '&'.
bool Field(const std::string &text, const std::string &key, std::string *value, size_t from = 0) {
  // A key at position 0 counts only when searching from the start; elsewhere the key must follow
  // '&', so "GUID" never matches inside "XGUID=". For "GUID=ab&NAME=cd" and key NAME this finds
  // "&NAME=" at 7 and yields "cd".
  size_t at = text.rfind(key + "=", 0) == 0 && from == 0 ? 0 : text.find("&" + key + "=", from);
  if (at == std::string::npos) return false;
  size_t start = text.find('=', at) + 1;
  size_t end = text.find('&', start);
  *value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

bool ParseHexNumber(const std::string &text, size_t *out) {
  // Accepts one to eight hex digits of either case; empty text fails, so "&OFFSET=&" is rejected
  // rather than read as zero.
  if (text.empty() || text.size() > 8) return false;
  size_t v = 0;
  for (char c : text) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                        : -1;
    if (d < 0) return false;
    v = v * 16 + size_t(d);
  }
  *out = v;
  return true;
}

// The header "GUID=...&NAME=...&PATH=..." of a configuration string.
std::string Header(const std::string &text) {
  // Everything before the first "&OFFSET=" is echoed into replies, so a reply keeps the request's
  // GUID, NAME and PATH exactly as sent.
  size_t offset = text.find("&OFFSET=");
  return offset == std::string::npos ? text : text.substr(0, offset);
}

std::string ValueHex(const uint8_t *block, size_t width) {
  std::string out;
  static const char digits[] = "0123456789abcdef";
  // Writes the bytes last to first: block {0x01, 0x02} with width 2 gives "0201"; ParseValue
  // undoes this.
  for (size_t i = width; i-- > 0;) {
    out.push_back(digits[block[i] >> 4]);
    out.push_back(digits[block[i] & 0xF]);
  }
  return out;
}

bool ParseValue(const std::string &hex, size_t width, std::vector<uint8_t> *out) {
  // VALUE must have exactly two digits per byte of WIDTH. "0201" with width 2 stores 0x02 at index
  // 1 and 0x01 at index 0.
  if (hex.size() != 2 * width) return false;
  out->assign(width, 0);
  for (size_t k = 0; k < width; ++k) {
    size_t byte = 0;
    if (!ParseHexNumber(hex.substr(2 * k, 2), &byte)) return false;
    (*out)[width - 1 - k] = uint8_t(byte);
  }
  return true;
}

std::string Offsets(size_t offset, size_t width) {
  char text[48];
  // OFFSET is written without padding and WIDTH with four digits: offset 0x10 and width 4 give
  // "&OFFSET=10&WIDTH=0004".
  std::snprintf(text, sizeof text, "&OFFSET=%zx&WIDTH=%04zx", offset, width);
  return text;
}

void PutNode(std::vector<uint8_t> *path, uint8_t type, uint8_t subType, const void *body, size_t bodySize) {
  // A node is type, subtype, then a 16-bit length, low byte first, covering the 4-byte header plus
  // the body; a 33-byte body gives length 37, written as 0x25 0x00.
  size_t length = 4 + bodySize;
  path->push_back(type);
  path->push_back(subType);
  path->push_back(uint8_t(length));
  path->push_back(uint8_t(length >> 8));
  const uint8_t *bytes = static_cast<const uint8_t *>(body);
  path->insert(path->end(), bytes, bytes + bodySize);
}

EFI_STATUS EFIAPI AccessExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  return Bound<EFI_HII_CONFIG_ACCESS_PROTOCOL, HiiConfigStore>::From(This)->ExtractConfig(Request, Progress, Results);
}
EFI_STATUS EFIAPI AccessRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  return Bound<EFI_HII_CONFIG_ACCESS_PROTOCOL, HiiConfigStore>::From(This)->RouteConfig(Configuration, Progress);
}
// Form callbacks are not served by the store.
EFI_STATUS EFIAPI AccessCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, UINTN, UINT16, UINT8, VOID *, UINTN *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// Every routing entry forwards to this object through routing_; ExportConfig and GetAltConfig
// report EFI_UNSUPPORTED.
HiiConfigStore::HiiConfigStore(SimNetwork &net) : net_(net) {
  routing_.owner = this;
  routing_.iface.ExtractConfig = [](const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                    EFI_STRING *Progress, EFI_STRING *Results) -> EFI_STATUS {
    return Owner(This)->ExtractConfig(Request, Progress, Results);
  };
  routing_.iface.ExportConfig = [](const EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *) -> EFI_STATUS {
    return EFI_UNSUPPORTED;
  };
  routing_.iface.RouteConfig = [](const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                                  EFI_STRING *Progress) -> EFI_STATUS {
    return Owner(This)->RouteConfig(Configuration, Progress);
  };
  routing_.iface.BlockToConfig = [](const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                    const UINT8 *Block, const UINTN Size, EFI_STRING *Config,
                                    EFI_STRING *Progress) -> EFI_STATUS {
    return Owner(This)->BlockToConfig(Request, Block, Size, Config, Progress);
  };
  routing_.iface.ConfigToBlock = [](const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Response,
                                    UINT8 *Block, UINTN *Size, EFI_STRING *Progress) -> EFI_STATUS {
    return Owner(This)->ConfigToBlock(Response, Block, Size, Progress);
  };
  routing_.iface.GetAltConfig = [](const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const EFI_STRING, const EFI_GUID *,
                                   const EFI_STRING, const EFI_DEVICE_PATH_PROTOCOL *, const UINT16 *,
                                   EFI_STRING *) -> EFI_STATUS { return EFI_UNSUPPORTED; };
}

std::vector<uint8_t> HiiConfigStore::NicDevicePath(const SimNic &nic) {
  std::vector<uint8_t> path;
  // The MAC node body is 33 bytes: the 6-byte address at the start of 32 address bytes, the rest
  // zero, then the interface type byte.
  uint8_t mac[33] = {};
  std::memcpy(mac, nic.Mac(), 6);
  mac[32] = NET_IFTYPE_ETHERNET;
  PutNode(&path, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, mac, sizeof mac);
  PutNode(&path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
  return path;
}

void HiiConfigStore::AddNic(SimNic &nic, EFI_HANDLE nicHandle) {
  auto store = std::make_unique<Store>();
  store->nic = &nic;
  store->path = NicDevicePath(nic);
  store->path.resize(store->path.size() - 4);  // the end node goes after the vendor node
  EFI_GUID guid = EFI_NIC_IP4_CONFIG_VARIABLE_GUID;
  PutNode(&store->path, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, &guid, sizeof guid);
  PutNode(&store->path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
  // pathHex is computed once the path is final, with the vendor and end nodes in place, because
  // FindStore compares the request's PATH against it.
  store->pathHex = Hex(store->path.data(), store->path.size());
  store->access.owner = this;
  store->access.iface = EFI_HII_CONFIG_ACCESS_PROTOCOL{AccessExtract, AccessRoute, AccessCallback};
  EFI_BOOT_SERVICES *bs = net_.BootServices();
  EFI_HANDLE handle = nullptr;
  // A null handle asks InstallProtocolInterface for a new handle, and the second call adds the
  // device path to that same handle. store->path must not be resized afterwards, since the
  // installed interface points at its data.
  bs->InstallProtocolInterface(&handle, &gEfiHiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE, &store->access.iface);
  bs->InstallProtocolInterface(&handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, store->path.data());
  store->handle = handle;
  // The store is the managed network's child, as the NIC driver made it.
  void *binding = nullptr;
  bs->OpenProtocol(nicHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, &binding, net_.AgentHandle(), handle,
                   EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  // Store lives behind a unique_ptr, so the addresses of access.iface and path's data stay fixed
  // as stores_ grows.
  stores_.push_back(std::move(store));
}

HiiConfigStore::Store *HiiConfigStore::FindStore(const std::string &text) {
  std::string guid, name, path;
  // All three header fields must be present; if any is missing there is no store.
  if (!Field(text, "GUID", &guid) || !Field(text, "NAME", &name) || !Field(text, "PATH", &path)) return nullptr;
  EFI_GUID variableGuid = EFI_NIC_IP4_CONFIG_VARIABLE_GUID;
  const CHAR16 variableName[] = EFI_NIC_IP4_CONFIG_VARIABLE_NAME;
  std::string nameHex;
  // The request's NAME carries each CHAR16 of the variable name as four hex digits, so 'A' (0x41)
  // must appear as "0041".
  for (const CHAR16 *c = variableName; *c != 0; ++c) {
    char four[5];
    std::snprintf(four, sizeof four, "%04x", unsigned(*c));
    nameHex += four;
  }
  // Both fields are lowered before comparing, and the GUID is compared as the hex of its in-memory
  // bytes, so upper-case requests still match.
  if (Lower(guid) != Hex(reinterpret_cast<const uint8_t *>(&variableGuid), sizeof variableGuid) ||
      Lower(name) != nameHex) {
    return nullptr;
  }
  // GUID and NAME are the same for every store, so PATH alone picks one, and the first equal
  // pathHex wins.
  for (auto &store : stores_) {
    if (Lower(path) == store->pathHex) return store.get();
  }
  return nullptr;
}

EFI_STRING HiiConfigStore::PoolString(const std::string &text) {
  void *memory = nullptr;
  // Widens each byte to one CHAR16 and adds a terminator. Returns null when pool allocation fails,
  // which both callers turn into EFI_OUT_OF_RESOURCES.
  if (EFI_ERROR(net_.BootServices()->AllocatePool(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), &memory))) {
    return nullptr;
  }
  CHAR16 *out = static_cast<CHAR16 *>(memory);
  for (size_t i = 0; i < text.size(); ++i) out[i] = CHAR16(static_cast<unsigned char>(text[i]));
  out[text.size()] = 0;
  return out;
}

EFI_STATUS HiiConfigStore::ExtractConfig(const CHAR16 *request, EFI_STRING *progress, EFI_STRING *results) {
  if (request == nullptr || results == nullptr) return net_.Refuse("HII ExtractConfig: no request", EFI_INVALID_PARAMETER);
  std::string text = Narrow(request);
  Store *store = FindStore(text);
  if (store == nullptr) return net_.Refuse("HII ExtractConfig: no such store", EFI_NOT_FOUND);
  const std::vector<uint8_t> &variable = store->nic->Variable();
  // A NIC with no stored variable has nothing to extract.
  if (variable.empty()) return EFI_NOT_FOUND;
  std::vector<uint8_t> block(NIC_IP4_CONFIG_BLOCK_SIZE, 0);
  // The fixed-size block starts zeroed: a shorter variable leaves the tail zero, and a longer one
  // is cut at the block's size.
  std::memcpy(block.data(), variable.data(), std::min(variable.size(), block.size()));
  std::string offsetText, widthText;
  // Without OFFSET and WIDTH the whole block is returned; a field that is present but malformed
  // fails the request.
  size_t offset = 0, width = block.size();
  if (Field(text, "OFFSET", &offsetText) && !ParseHexNumber(offsetText, &offset)) return EFI_INVALID_PARAMETER;
  if (Field(text, "WIDTH", &widthText) && !ParseHexNumber(widthText, &width)) return EFI_INVALID_PARAMETER;
  // offset is checked first so that block.size() - offset cannot wrap. With a 16-byte block,
  // offset 12 and width 8 fail because only 4 bytes are left.
  if (offset > block.size() || width > block.size() - offset) {
    return net_.Refuse("HII ExtractConfig: beyond the block", EFI_INVALID_PARAMETER);
  }
  *results = PoolString(Header(text) + Offsets(offset, width) + "&VALUE=" + ValueHex(block.data() + offset, width));
  // Progress moves past every narrowed character, which lands on the request's terminating null
  // unless Narrow hit its cap.
  if (progress != nullptr) *progress = const_cast<CHAR16 *>(request) + text.size();
  return *results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS HiiConfigStore::ConfigToBlock(const CHAR16 *response, UINT8 *block, UINTN *blockSize,
                                         EFI_STRING *progress) {
  if (response == nullptr || block == nullptr || blockSize == nullptr) return EFI_INVALID_PARAMETER;
  std::string text = Narrow(response);
  std::string offsetText, widthText, valueText;
  size_t offset = 0, width = 0;
  // Only the first OFFSET, WIDTH and VALUE of the response are used, and all three must be
  // present.
  if (!Field(text, "OFFSET", &offsetText) || !Field(text, "WIDTH", &widthText) || !Field(text, "VALUE", &valueText) ||
      !ParseHexNumber(offsetText, &offset) || !ParseHexNumber(widthText, &width)) {
    return net_.Refuse("HII ConfigToBlock: no OFFSET, WIDTH and VALUE", EFI_INVALID_PARAMETER);
  }
  std::vector<uint8_t> value;
  if (!ParseValue(valueText, width, &value)) return net_.Refuse("HII ConfigToBlock: bad VALUE", EFI_INVALID_PARAMETER);
  // When the buffer is too small, the needed size is written back and nothing is copied; offset 8
  // with width 4 needs 12 bytes.
  if (offset + width > *blockSize) {
    *blockSize = offset + width;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(block + offset, value.data(), width);
  *blockSize = offset + width;
  if (progress != nullptr) *progress = const_cast<CHAR16 *>(response) + text.size();
  return EFI_SUCCESS;
}

EFI_STATUS HiiConfigStore::BlockToConfig(const CHAR16 *request, const UINT8 *block, UINTN blockSize,
                                         EFI_STRING *config, EFI_STRING *progress) {
  // Unlike ExtractConfig, it needs no matching store: it formats the caller's block under the
  // request's header, and offset plus width must fit in blockSize.
  if (request == nullptr || block == nullptr || config == nullptr) return EFI_INVALID_PARAMETER;
  std::string text = Narrow(request);
  std::string offsetText, widthText;
  size_t offset = 0, width = 0;
  if (!Field(text, "OFFSET", &offsetText) || !Field(text, "WIDTH", &widthText) ||
      !ParseHexNumber(offsetText, &offset) || !ParseHexNumber(widthText, &width) || offset + width > blockSize) {
    return net_.Refuse("HII BlockToConfig: bad OFFSET or WIDTH", EFI_INVALID_PARAMETER);
  }
  *config = PoolString(Header(text) + Offsets(offset, width) + "&VALUE=" + ValueHex(block + offset, width));
  if (progress != nullptr) *progress = const_cast<CHAR16 *>(request) + text.size();
  return *config == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS HiiConfigStore::RouteConfig(const CHAR16 *configuration, EFI_STRING *progress) {
  if (configuration == nullptr) return EFI_INVALID_PARAMETER;
  std::string text = Narrow(configuration);
  Store *store = FindStore(text);
  if (store == nullptr) return net_.Refuse("HII RouteConfig: no such store", EFI_NOT_FOUND);
  // The block starts as the NIC's current variable, so a response covering only part of it leaves
  // the other bytes as stored.
  std::vector<uint8_t> block(NIC_IP4_CONFIG_BLOCK_SIZE, 0);
  const std::vector<uint8_t> &variable = store->nic->Variable();
  if (!variable.empty()) std::memcpy(block.data(), variable.data(), std::min(variable.size(), block.size()));
  UINTN size = block.size();
  // ConfigToBlock writes the new bytes; a response reaching past the block returns
  // EFI_BUFFER_TOO_SMALL here and nothing is stored.
  EFI_STATUS status = ConfigToBlock(configuration, block.data(), &size, progress);
  if (EFI_ERROR(status)) return status;
  NIC_IP4_CONFIG_INFO *record = reinterpret_cast<NIC_IP4_CONFIG_INFO *>(block.data());
  // A pointer cannot travel in the configuration string, so the route table pointer is set to the
  // bytes right after the record inside the block.
  record->RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(record + 1);
  // A false return from Store is reported as more routes than the store holds.
  if (!store->nic->Store(record, true)) {
    return net_.Refuse("HII RouteConfig: more routes than the store holds", EFI_INVALID_PARAMETER);
  }
  return EFI_SUCCESS;
}

}  // namespace sim
