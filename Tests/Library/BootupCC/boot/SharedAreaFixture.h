// A board with the shared area initialised (see PackageTestFixture.h) and
// helpers to read and set the search array's three slots.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Library/BootupCC/package/PackageTestFixture.h"

namespace pkgtest {

class SharedAreaTest : public PackageTest {
 protected:
  void SetSlotText(uint32_t slot, const std::string &text) {
    std::memset(SearchSlot(slot), 0, 64);
    std::memcpy(SearchSlot(slot), text.data(), std::min<size_t>(text.size() + 1, 64));
  }
  std::string SlotText(uint32_t slot) { return std::string(reinterpret_cast<char *>(SearchSlot(slot)), strnlen(reinterpret_cast<char *>(SearchSlot(slot)), 64)); }
  std::vector<uint8_t> SearchBytes() {
    uint8_t *bytes = board->memory.Map(kSearchArray, 192);
    return std::vector<uint8_t>(bytes, bytes + 192);
  }
};

}  // namespace pkgtest
