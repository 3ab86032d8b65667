// The shared area: region table and locations addressed from its top.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/SearchArray.h"
#include "boot/SharedArea.h"
#include "Library/BootupCC/boot/SharedAreaFixture.h"

namespace pkgtest {
namespace {

// With a top of 0xC0000000 the area is the 0x1000 bytes below it, and the thirteen listed regions
// tile it in order, each starting where the previous one ends: 0xBFFFF000 + 0xD40 = 0xBFFFFD40,
// and so on up to 0xBFFFFFF8 + 8 = 0xC0000000.
TEST_F(SharedAreaTest, InitRecordsTheRegionsBelowTheTop) {
  ASSERT_EQ(SharedAreaInit(0xC0000000u), EFI_SUCCESS);
  const SHARED_AREA_REGION expected[SHARED_AREA_REGION_COUNT] = {
      {0xBFFFF000, 0xD40}, {0xBFFFFD40, 0x200}, {0xBFFFFF40, 0x34}, {0xBFFFFF74, 0x1C}, {0xBFFFFF90, 16},
      {0xBFFFFFA0, 16},    {0xBFFFFFB0, 16},    {0xBFFFFFC0, 16},   {0xBFFFFFD0, 16},   {0xBFFFFFE0, 16},
      {0xBFFFFFF0, 4},     {0xBFFFFFF4, 4},     {0xBFFFFFF8, 8}};
  EXPECT_EQ(gSharedAreaLayout.stWhole.ulAddress, 0xBFFFF000u);
  EXPECT_EQ(gSharedAreaLayout.stWhole.ulLength, 0x1000u);
  for (uint32_t i = 0; i < SHARED_AREA_REGION_COUNT; ++i) {
    EXPECT_EQ(gSharedAreaLayout.astRegion[i].ulAddress, expected[i].ulAddress) << i;
    EXPECT_EQ(gSharedAreaLayout.astRegion[i].ulLength, expected[i].ulLength) << i;
  }
}

// A top of 0xFFF leaves fewer than 0x1000 bytes below it, so the call fails and the layout from
// the earlier init stays; 0x1000 is the lowest top accepted, and it puts the area at 0 and the
// last region at 0x1000 - 8.
TEST_F(SharedAreaTest, TopBelow0x1000IsRefusedAndChangesNothing) {
  EXPECT_EQ(uint32_t(SharedAreaInit(0xFFF)), 0x80000002u);
  EXPECT_EQ(gSharedAreaLayout.stWhole.ulAddress, 0xBFFFF000u);
  EXPECT_EQ(SharedAreaInit(0x1000), EFI_SUCCESS);
  EXPECT_EQ(gSharedAreaLayout.stWhole.ulAddress, 0u);
  EXPECT_EQ(gSharedAreaLayout.astRegion[12].ulAddress, 0xFF8u);
}

// Locations are fixed distances below the top: the boot attempt lies 0x68 below it and the hidden
// marker 0x600 below it, so with 0xC0000000 they land at 0xBFFFFF98 and 0xBFFFFA00.
TEST_F(SharedAreaTest, LocationsAreAddressedFromTheEnd) {
  SharedAreaWriteBootAttempt(0x11223344);
  SharedAreaWriteHiddenMarker(0x8956);
  EXPECT_EQ(board->memory.Read32(0xBFFFFF98), 0x11223344u);
  EXPECT_EQ(board->memory.Read32(0xBFFFFA00), 0x8956u);
  // A lower top moves every location with it.
  ASSERT_EQ(SharedAreaInit(0xBFFFF000u), EFI_SUCCESS);
  SharedAreaWriteBootAttempt(5);
  EXPECT_EQ(board->memory.Read32(0xBFFFEF98), 5u);
  // The search array moves as well: slot 0 starts 0x400 below the top.
  EXPECT_EQ(SearchArraySlot(0), board->memory.Map(0xBFFFEC00, 64));
}

}  // namespace
}  // namespace pkgtest
