// The software information table in the shared area: where each
// (component, item) lands, what does not fit, and the build date form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ApplyTestSupport.h"
#include "package/SoftInfo.h"

#include <Library/BootupCCLib.h>

namespace applytest {
namespace {

// textOffset and size give the text field within the 428-byte table; lengthOffset is where its
// 4-byte length word lies, directly after the field.
struct PlaceCase {
  UINT32 component;
  UINT32 item;
  uint32_t textOffset;
  uint32_t size;
  uint32_t lengthOffset;
};

class SoftInfoPlaceTest : public ApplyTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(SoftInfoPlaceTest, TextAndLengthLandInTheFieldOfTheirComponentAndItem) {
  const PlaceCase &c = GetParam();
  // The 0xEE fill marks every byte the call must leave alone.
  uint8_t *table = board->memory.Map(kSoftInfoTable, 428);
  std::memset(table, 0xEE, 428);
  // The text fills the field exactly; the 'A' and 'Z' at its ends expose a copy that is shifted or
  // cut short.
  std::string text(c.size, 'x');
  text[0] = 'A';
  text.back() = 'Z';
  ASSERT_EQ(dwSetSoftInfo(c.component, c.item, text.c_str(), c.size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(table + c.textOffset), c.size), text);
  uint32_t length;
  // The length word is read in host byte order.
  std::memcpy(&length, table + c.lengthOffset, 4);
  EXPECT_EQ(length, c.size);
  // Nothing else changed.
  for (uint32_t i = 0; i < 428; ++i) {
    // This skips the field and its length word, for example bytes 0 to 19 for component 10, item
    // 1.
    if (i >= c.textOffset && i < c.lengthOffset + 4) continue;
    ASSERT_EQ(table[i], 0xEE) << "byte " << i;
  }
  // A shorter text leaves no trace of the longer one.
  ASSERT_EQ(dwSetSoftInfo(c.component, c.item, "ok", 2), 0);
  // The rest of the field becomes zero rather than keeping the old 'x' bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(table + c.textOffset), c.size), std::string("ok") + std::string(c.size - 2, '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoftInfoPlaceTest,
    testing::Values(PlaceCase{10, 1, 0, 16, 16}, PlaceCase{10, 2, 20, 12, 32}, PlaceCase{10, 3, 36, 12, 48},
                    PlaceCase{10, 4, 52, 12, 64}, PlaceCase{3, 1, 68, 16, 84}, PlaceCase{3, 2, 88, 12, 100},
                    PlaceCase{3, 3, 104, 12, 116}, PlaceCase{3, 4, 120, 12, 132}, PlaceCase{3, 5, 136, 16, 152},
                    PlaceCase{10, 5, 136, 16, 152}, PlaceCase{3, 6, 156, 12, 168}, PlaceCase{10, 6, 156, 12, 168},
                    PlaceCase{3, 7, 172, 12, 184}, PlaceCase{10, 7, 172, 12, 184}, PlaceCase{2, 1, 188, 16, 204},
                    PlaceCase{2, 2, 208, 12, 220}, PlaceCase{2, 3, 224, 12, 236}, PlaceCase{2, 5, 240, 16, 256},
                    PlaceCase{2, 6, 260, 12, 272}, PlaceCase{2, 7, 276, 12, 288}, PlaceCase{100, 1, 292, 64, 356},
                    PlaceCase{100, 9, 292, 64, 356}, PlaceCase{101, 0, 360, 64, 424}),
    [](const testing::TestParamInfo<PlaceCase> &info) {
      return "Component" + std::to_string(info.param.component) + "Item" + std::to_string(info.param.item);
    });

// message says whether the length error line must be printed. Only an over-long text prints it; an
// unknown component or item is refused silently.
struct RefusedCase {
  const char *name;
  UINT32 component, item, length;
  bool message;
};

class SoftInfoRefusedTest : public ApplyTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(SoftInfoRefusedTest, WhatHasNoFieldOrDoesNotFitIsRefusedAndNothingIsWritten) {
  const RefusedCase &c = GetParam();
  uint8_t *table = board->memory.Map(kSoftInfoTable, 428);
  std::memset(table, 0xEE, 428);
  std::string text(100, 'q');
  // The 100-byte source is long enough for every length tried.
  EXPECT_EQ(dwSetSoftInfo(c.component, c.item, text.c_str(), c.length), -1);
  EXPECT_EQ(Console().find("\r\n dwSetSoftInfo dwInfoLen error!\n") != std::string::npos, c.message);
  for (uint32_t i = 0; i < 428; ++i) ASSERT_EQ(table[i], 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftInfoRefusedTest,
                         testing::Values(RefusedCase{"VersionLongerThan16", 3, 1, 17, true},
                                         RefusedCase{"DateLongerThan12", 10, 2, 13, true},
                                         RefusedCase{"TextLongerThan64", 101, 1, 65, true},
                                         RefusedCase{"UnknownComponent", 4, 1, 4, false},
                                         RefusedCase{"Component2HasNoItem4", 2, 4, 4, false},
                                         RefusedCase{"BiosHasNoItem8", 10, 8, 4, false}),
                         [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(SoftInfoDateTest, CompilerDatesBecomeYearMonthDay) {
  const struct {
    const char *date;
    const char *text;
  } cases[] = {{"Nov  6 2017", "20171106"}, {"Jan 31 2020", "20200131"}, {"Dec 25 1999", "19991225"},
               {"May  1 2024", "20240501"}, {"Xyz 12 2021", "20210012"}};
  for (const auto &c : cases) {
    // Eight digits plus the terminator.
    CHAR8 text[9];
    SoftInfoDateText(c.date, text);
    EXPECT_STREQ(text, c.text) << c.date;
  }
}

// The extension BIOS version lands in component 3, item 1 and the base version in component 10,
// item 1. Both components get the same build date (item 2) and time (item 3).
TEST_F(ApplyTest, SetBiosSoftInfoRecordsBothVersionsAndTheBuildStamp) {
  StoreFlash(kExtBiosOffset, BiosImage("EXT", "EXT-V200R001"));  // fills all 12 bytes
  StoreFlash(kBaseBiosOffset, BiosImage("BASE", "B1.2"));
  SetBiosSoftInfo();
  const char *table = reinterpret_cast<const char *>(board->memory.Map(kSoftInfoTable, 428));
  auto field = [&](uint32_t offset, uint32_t lengthOffset) {
    uint32_t length;
    std::memcpy(&length, table + lengthOffset, 4);
    // The recorded length is used rather than a terminator, so a full 12-byte field reads back
    // whole.
    return std::string(table + offset, length);
  };
  EXPECT_EQ(field(68, 84), "EXT-V200R001");
  EXPECT_EQ(field(0, 16), "B1.2");
  EXPECT_EQ(field(88, 100), "20171106");
  EXPECT_EQ(field(20, 32), "20171106");
  EXPECT_EQ(field(104, 116), "14:40:29");
  EXPECT_EQ(field(36, 48), "14:40:29");
}

}  // namespace
}  // namespace applytest
