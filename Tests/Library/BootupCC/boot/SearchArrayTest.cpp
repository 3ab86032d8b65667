// The search array of the shared area: slot rules, add, contains, clear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/SearchArray.h"
#include "boot/StartupError.h"
#include "Library/BootupCC/boot/SharedAreaFixture.h"

namespace pkgtest {
namespace {

using SearchArrayTest = SharedAreaTest;

TEST_F(SearchArrayTest, OccupiedSlotsBeginWithADevicePrefix) {
  const struct {
    const char *text;
    bool occupied;
  } cases[] = {{"cfcard:/a.cc", true}, {"cfcard:", true}, {"cfcard", false}, {"ofs1:/a.cc", true},
               {"ofs1", true},         {"ofs", false},    {"OFS1:/a.cc", false}, {"CFCARD:/a.cc", false},
               {"mfs:/mcbzb.cc", false}, {"", false}};
  for (const auto &c : cases) {
    SetSlotText(1, c.text);
    EXPECT_EQ(SearchArraySlotOccupied(1), c.occupied) << c.text;
  }
  EXPECT_FALSE(SearchArraySlotOccupied(3));
}

TEST_F(SearchArrayTest, ContainsComparesAllButTheLastCharacter) {
  SetSlotText(0, "ofs1:/first.cc");
  SetSlotText(2, "cfcard:/pkg/v2.cc");
  const struct {
    const char *path;
    bool found;
  } cases[] = {
      {"ofs1:/first.cc", true},    {"ofs1:/first.cX", true},     {"ofs1:/first.c", true},
      {"ofs1:/firSt.cc", false},   {"ofs1:/first.ccc", true},    {"ofs1:/first.cccc", false},   {"cfcard:/pkg/v2.cc", true},
      {"cfcard:/pkg/v3.cc", false}, {"o", true},                 {"", true},
  };
  for (const auto &c : cases) EXPECT_EQ(SearchArrayContains(c.path), c.found) << c.path;
  SearchArrayClear();
  EXPECT_TRUE(SearchArrayContains(""));
  EXPECT_FALSE(SearchArrayContains("ofs1:/first.cc"));
}

TEST_F(SearchArrayTest, AddFillsTheFirstFreeSlotUntilFull) {
  SetSlotText(0, "ofs1:/a.cc");
  SetSlotText(1, "junk");  // not a device path: free
  EXPECT_EQ(SearchArrayAdd("cfcard:/b.cc"), 0);
  EXPECT_EQ(SlotText(1), "cfcard:/b.cc");
  EXPECT_FALSE(SearchArrayIsFull());
  // Already there (up to its last character): nothing changes.
  EXPECT_EQ(SearchArrayAdd("ofs1:/a.cX"), 0);
  EXPECT_EQ(SlotText(2), "");
  EXPECT_EQ(SearchArrayAdd("ofs1:/c.cc"), 0);
  EXPECT_TRUE(SearchArrayIsFull());
  std::vector<uint8_t> full = SearchBytes();
  EXPECT_EQ(SearchArrayAdd("ofs1:/d.cc"), -1);
  EXPECT_EQ(SearchBytes(), full);
}

TEST_F(SearchArrayTest, AddKeepsTheCodeBytesOfAShortPath) {
  SearchSlot(0)[61] = 4;
  SearchSlot(0)[62] = 5;
  SearchSlot(0)[63] = 10;
  EXPECT_EQ(SearchArrayAdd("ofs1:/a.cc"), 0);
  EXPECT_EQ(SearchSlot(0)[61], 4);
  EXPECT_EQ(SearchSlot(0)[62], 5);
  EXPECT_EQ(SearchSlot(0)[63], 10);
}

TEST_F(SearchArrayTest, ClearZeroesOnlyTheThreeSlots) {
  board->memory.Write32(kSearchArray - 4, 0xA5A5A5A5);
  board->memory.Write32(kSearchArray + 192, 0x5A5A5A5A);
  SetSlotText(0, "ofs1:/a.cc");
  SetSlotText(2, "cfcard:/b.cc");
  SearchArrayClear();
  EXPECT_EQ(SearchBytes(), std::vector<uint8_t>(192, 0));
  EXPECT_EQ(board->memory.Read32(kSearchArray - 4), 0xA5A5A5A5u);
  EXPECT_EQ(board->memory.Read32(kSearchArray + 192), 0x5A5A5A5Au);
}

// A path of 61 to 63 characters reaches the code bytes; once codes replace
// its NUL the slot text must still end with the slot.
TEST_F(SearchArrayTest, LongPathsStayInsideTheirSlot) {
  std::string path61 = "ofs1:/" + std::string(51, 'p') + ".cc.";  // 61 characters
  ASSERT_EQ(path61.size(), 61u);
  EXPECT_EQ(SearchArrayAdd(path61.c_str()), 0);
  for (uint32_t attempt = 1; attempt <= 3; ++attempt) {
    SetBootAttempt(attempt);
    RecordStartupError(STARTUP_ERROR_RPS_CHECK);
  }
  EXPECT_EQ(SearchSlot(0)[61], 10);  // the code replaced the path's NUL
  EXPECT_TRUE(SearchArrayContains(path61.c_str()));

  // Slot 2 holds 64 characters without a NUL; the bytes behind the array
  // continue the text. A path that only matches when those bytes are read
  // is not in the array.
  std::string text64 = "cfcard:/" + std::string(56, 'q');
  std::memcpy(SearchSlot(2), text64.data(), 64);
  std::memcpy(board->memory.Map(kSearchArray + 192, 4), "xyz", 4);
  EXPECT_TRUE(SearchArrayContains((text64 + "#").c_str()));
  EXPECT_FALSE(SearchArrayContains((text64 + "xy#").c_str()));

  // Adding a path of 64 or more characters writes no more than the slot.
  SearchArrayClear();
  std::memcpy(board->memory.Map(kSearchArray + 64, 4), "ofs1", 4);
  std::memcpy(board->memory.Map(kSearchArray + 128, 4), "ofs1", 4);
  std::string path70 = "cfcard:/" + std::string(62, 'r');
  EXPECT_EQ(SearchArrayAdd(path70.c_str()), 0);
  EXPECT_EQ(0, std::memcmp(SearchSlot(0), path70.data(), 64));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(SearchSlot(1)), 4), "ofs1");
}

}  // namespace
}  // namespace pkgtest
