// The NAND chip model: program and erase semantics, factory-bad blocks,
// sparse storage and the image file, counters and timing, power cuts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Devices/Nand/NandChip.h"
#include "Devices/Nand/NandEcc.h"

namespace sim {
namespace {

// Pages are 2048 bytes and blocks hold four pages, as the page numbers in these tests assume:
// block b holds pages 4b to 4b+3.
NandGeometry SmallChip() { return NandGeometry::Custom(0xDC, 2048, 64, 4, 8); }

// Byte i is seed + 7i modulo 256. Seeds 1 and 2 therefore differ in every byte, so a second data
// program truly changes cells.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

// A raw page image: data bytes, the rest erased.
std::vector<uint8_t> DataOnly(const NandGeometry &g, uint8_t seed) {
  // The spare bytes are left at 0xFF, so programming this image changes only the data area.
  std::vector<uint8_t> raw(g.RawPageSize(), 0xFF);
  std::vector<uint8_t> data = Pattern(g.pageSize, seed);
  std::copy(data.begin(), data.end(), raw.begin());
  return raw;
}

// mkdtemp makes a fresh unique directory. The destructor removes it with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/nandchip-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const char *name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class NandChipTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  // Every test starts with a fresh chip, with all cells erased.
  NandChip chip{clock, SmallChip()};
};

TEST_F(NandChipTest, ProgramClearsBitsOnlyAndEraseSetsTheWholeBlockToFF) {
  const NandGeometry &g = chip.Geometry();
  std::vector<uint8_t> first = DataOnly(g, 1);
  EXPECT_EQ(chip.ProgramPage(5, first.data(), true), kNandStatusReady);

  // A second program that writes only spare columns is allowed; cells keep
  // old AND new.
  std::vector<uint8_t> spare(g.RawPageSize(), 0xFF);
  spare[g.pageSize] = 0x31;
  spare[g.pageSize + 1] = 0xF0;
  EXPECT_EQ(chip.ProgramPage(5, spare.data(), false), kNandStatusReady);
  spare[g.pageSize] = 0x0F;
  EXPECT_EQ(chip.ProgramPage(5, spare.data(), false), kNandStatusReady);
  std::vector<uint8_t> raw = chip.ReadRaw(5);
  // Programs only clear bits, so the spare byte ends up as 0x31 AND 0x0F, which is 0x01. The
  // second byte keeps 0xF0.
  EXPECT_EQ(raw[g.pageSize], 0x01);
  EXPECT_EQ(raw[g.pageSize + 1], 0xF0);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + g.pageSize, raw.begin()));

  // Programming the data area again is an error the chip reports; the
  // cells still take what they can (old AND new).
  std::vector<uint8_t> second = DataOnly(g, 2);
  // A second program of the data area returns the fail bit and is counted as a violation. The
  // stored bytes are still the AND of old and new.
  EXPECT_EQ(chip.ProgramPage(5, second.data(), true), kNandStatusReady | kNandStatusFail);
  EXPECT_EQ(chip.ProgramViolations(), 1u);
  raw = chip.ReadRaw(5);
  for (uint32_t i = 0; i < g.pageSize; ++i) ASSERT_EQ(raw[i], uint8_t(first[i] & second[i])) << i;

  // Erase: the block (pages 4..7) is 0xFF again, its neighbours untouched.
  ASSERT_EQ(chip.ProgramPage(8, first.data(), true), kNandStatusReady);
  // Block 1 is pages 4 to 7. Page 8 belongs to block 2 and keeps its data.
  EXPECT_EQ(chip.EraseBlock(1), kNandStatusReady);
  for (uint32_t page = 4; page < 8; ++page) EXPECT_EQ(chip.ReadRaw(page), std::vector<uint8_t>(g.RawPageSize(), 0xFF));
  EXPECT_EQ(chip.ReadRaw(8), first);
  // After the erase the page may be programmed again.
  EXPECT_EQ(chip.ProgramPage(5, second.data(), true), kNandStatusReady);
}

TEST_F(NandChipTest, FactoryBadBlockCarriesItsMarkAndRefusesEraseAndProgram) {
  const NandGeometry &g = chip.Geometry();
  // The mark is 0x00 in the first spare byte of the block's first two pages, 12 and 13. Page 14
  // keeps 0xFF.
  chip.MarkFactoryBad(3);
  EXPECT_TRUE(chip.IsFactoryBad(3));
  EXPECT_EQ(chip.ReadRaw(12)[g.pageSize], 0x00);
  EXPECT_EQ(chip.ReadRaw(13)[g.pageSize], 0x00);
  EXPECT_EQ(chip.ReadRaw(14)[g.pageSize], 0xFF);
  // The erase is refused with the fail bit, and the mark survives it.
  EXPECT_EQ(chip.EraseBlock(3), kNandStatusReady | kNandStatusFail);
  EXPECT_EQ(chip.ReadRaw(12)[g.pageSize], 0x00);
  std::vector<uint8_t> data = DataOnly(g, 3);
  EXPECT_EQ(chip.ProgramPage(14, data.data(), true), kNandStatusReady | kNandStatusFail);
}

TEST(NandChipStorage, UntouchedBlocksCostNothing) {
  VirtualClock clock;
  // Device code 0xDC is 512 MiB with 64 pages per block, so page 4095 * 64 + 63 is the last page
  // of the last block.
  NandChip chip(clock, NandGeometry::ForDeviceCode(0xDC));
  EXPECT_EQ(chip.Geometry().ChipBytes(), 512ull << 20);
  EXPECT_EQ(chip.BlocksInMemory(), 0u);
  std::vector<uint8_t> data = DataOnly(chip.Geometry(), 4);
  ASSERT_EQ(chip.ProgramPage(4095 * 64 + 63, data.data(), true), kNandStatusReady);
  EXPECT_EQ(chip.BlocksInMemory(), 1u);
  ASSERT_EQ(chip.EraseBlock(4095), kNandStatusReady);
  // Erasing the block returns it to the untouched state, so it no longer holds memory.
  EXPECT_EQ(chip.BlocksInMemory(), 0u);
}

TEST(NandChipStorage, ImageFileKeepsDataSpareAndFactoryMarksAndStaysSparse) {
  TempDir dir;
  const std::string path = dir.File("nand.img");
  const NandGeometry geometry = NandGeometry::ForDeviceCode(0xDC);
  std::vector<uint8_t> raw = DataOnly(geometry, 9);
  // A spare byte is set as well, so the reopened image must have kept the spare area too.
  raw[geometry.pageSize + 5] = 0x42;
  {
    VirtualClock clock;
    NandChip chip(clock, geometry, path);
    ASSERT_EQ(chip.ProgramPage(200 * 64 + 3, raw.data(), true), kNandStatusReady);
    ASSERT_EQ(chip.ProgramPage(201 * 64, raw.data(), true), kNandStatusReady);
    // Block 201 is programmed and then erased, so it must read back as erased and not as the
    // program.
    ASSERT_EQ(chip.EraseBlock(201), kNandStatusReady);
    chip.MarkFactoryBad(7);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The apparent size exceeds 512 MiB because it covers every raw page, spare included. st_blocks
  // counts 512-byte units actually allocated.
  EXPECT_GT(uint64_t(st.st_size), 512ull << 20);           // the whole chip, as holes
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 4ull << 20);     // but hardly any of it stored

  VirtualClock clock;
  NandChip again(clock, geometry, path);
  EXPECT_EQ(again.ReadRaw(200 * 64 + 3), raw);
  EXPECT_EQ(again.ReadRaw(201 * 64), std::vector<uint8_t>(geometry.RawPageSize(), 0xFF));
  EXPECT_EQ(again.ReadRaw(0), std::vector<uint8_t>(geometry.RawPageSize(), 0xFF));
  EXPECT_TRUE(again.IsFactoryBad(7));
  EXPECT_EQ(again.ReadRaw(7 * 64)[geometry.pageSize], 0x00);
  EXPECT_EQ(again.EraseBlock(7), kNandStatusReady | kNandStatusFail);

  // An image of another chip type is refused.
  EXPECT_THROW(NandChip(clock, NandGeometry::ForDeviceCode(0xF1), path), std::runtime_error);
}

TEST_F(NandChipTest, CountsPerBlockAndSumsTheChipsTimeOnTheClock) {
  const NandGeometry &g = chip.Geometry();
  NandTiming timing;
  timing.pageReadNs = 1000;
  timing.pageProgramNs = 20000;
  timing.blockEraseNs = 300000;
  timing.transferNsPerByte = 2;
  chip.SetTiming(timing);
  std::vector<uint8_t> raw = DataOnly(g, 5);
  std::vector<uint32_t> flips;
  uint64_t start = clock.NowNs();

  // The transfer in and the transfer of 100 bytes out cost 2 ns per byte and count as bytes
  // programmed and bytes read.
  chip.Transfer(9, g.RawPageSize(), true);
  ASSERT_EQ(chip.ProgramPage(9, raw.data(), true), kNandStatusReady);
  chip.LoadPage(9, raw.data(), &flips);
  chip.Transfer(9, 100, false);
  // Page 1 is in block 0, so block 0 gets one read and the chip total becomes two.
  chip.LoadPage(1, raw.data(), &flips);
  ASSERT_EQ(chip.EraseBlock(2), kNandStatusReady);
  ASSERT_EQ(chip.EraseBlock(2), kNandStatusReady);

  NandCounters block2 = chip.BlockCounters(2);
  EXPECT_EQ(block2.programs, 1u);
  EXPECT_EQ(block2.reads, 1u);
  EXPECT_EQ(block2.erases, 2u);
  EXPECT_EQ(block2.bytesProgrammed, g.RawPageSize());
  EXPECT_EQ(block2.bytesRead, 100u);
  EXPECT_EQ(chip.EraseCount(2), 2u);
  EXPECT_EQ(chip.BlockCounters(0).reads, 1u);
  EXPECT_EQ(chip.Totals().reads, 2u);

  const NandBusyTime &busy = chip.Busy();
  // Two page loads at 1000 ns each, one program and two erases at 300000 ns each.
  EXPECT_EQ(busy.readNs, 2000u);
  EXPECT_EQ(busy.programNs, 20000u);
  EXPECT_EQ(busy.eraseNs, 600000u);
  EXPECT_EQ(busy.transferNs, 2u * (g.RawPageSize() + 100));
  // The chip's busy time is the only thing that advances the clock here, so the elapsed time
  // equals the total.
  EXPECT_EQ(clock.NowNs() - start, busy.TotalNs());

  // ResetCounters clears both the operation counters and the busy times.
  chip.ResetCounters();
  EXPECT_EQ(chip.Totals().erases, 0u);
  EXPECT_EQ(chip.Busy().TotalNs(), 0u);
}

TEST_F(NandChipTest, ReadDisturbsAreRepeatableUnderASeed) {
  // Each call builds a new chip with the given seed. The fault flips 5 data bits per read of block
  // 1 for two reads, and page 6 is in that block.
  auto flipsWithSeed = [](uint64_t seed) {
    VirtualClock clock;
    NandChip chip(clock, SmallChip(), "", seed);
    chip.Faults().FlipBitsOnRead(NandUnit::Block(1), 5, NandArea::Data, 2);
    std::vector<uint8_t> raw(chip.Geometry().RawPageSize());
    std::vector<uint32_t> flips, all;
    for (int i = 0; i < 3; ++i) {
      chip.LoadPage(6, raw.data(), &flips);
      all.insert(all.end(), flips.begin(), flips.end());
    }
    return all;
  };
  std::vector<uint32_t> a = flipsWithSeed(7);
  EXPECT_EQ(a.size(), 10u);  // two reads disturbed, the third clean
  EXPECT_EQ(a, flipsWithSeed(7));
  EXPECT_NE(a, flipsWithSeed(8));
  // A bit index divided by 8 gives the byte, which must lie within the 2048 data bytes.
  for (uint32_t bit : a) EXPECT_LT(bit / 8, 2048u);
}

struct PowerCutCase {
  const char *name;
  bool erase;
  NandPowerCutMode mode;
};

class NandPowerCutTest : public ::testing::TestWithParam<PowerCutCase> {};

TEST_P(NandPowerCutTest, CutAtTheNthOperationEndsTheRunAndLeavesTheModesState) {
  const PowerCutCase &c = GetParam();
  VirtualClock clock;
  NandChip chip(clock, SmallChip(), "", 11);
  const NandGeometry &g = chip.Geometry();
  std::vector<uint8_t> oldPage = DataOnly(g, 1);
  std::vector<uint8_t> newPage = DataOnly(g, 2);
  ASSERT_EQ(chip.ProgramPage(4, oldPage.data(), true), kNandStatusReady);  // block 1, page 0

  // The cut comes at the third counted operation; the two before it happen.
  chip.Faults().CutPowerAt(3, c.mode,
                           c.erase ? NandPowerCutTarget::Erase : NandPowerCutTarget::Program);
  unsigned done = 0;
  // The endless loop ends only when the power cut stops the run. RunGuarded reports that as a
  // PowerCut outcome.
  RunEnd end = RunGuarded([&] {
    for (;;) {
      if (c.erase) {
        // The first two erases hit block 2. The third, which is cut, targets block 1, which holds
        // oldPage at page 4.
        chip.EraseBlock(done < 2 ? 2 : 1);
      } else {
        // Pages 8 and 9 are programmed first. The cut falls on page 5, which is still erased.
        chip.ProgramPage(done < 2 ? 8 + done : 5, newPage.data(), true);
      }
      ++done;
    }
  });
  EXPECT_EQ(end.outcome, RunOutcome::PowerCut);
  // The cut operation never returns, so only two operations were counted as done.
  EXPECT_EQ(done, 2u);

  std::vector<uint8_t> erased(g.RawPageSize(), 0xFF);
  std::vector<uint8_t> after = chip.ReadRaw(c.erase ? 4 : 5);
  std::vector<uint8_t> before = c.erase ? oldPage : erased;
  std::vector<uint8_t> finished = c.erase ? erased : newPage;
  switch (c.mode) {
    // NotDone leaves the old state. Completes and Late both show the finished state at once, and
    // Late's damage shows only later.
    case NandPowerCutMode::NotDone: EXPECT_EQ(after, before); break;
    case NandPowerCutMode::Completes:
    case NandPowerCutMode::Late: EXPECT_EQ(after, finished); break;
    case NandPowerCutMode::Torn:
      EXPECT_NE(after, before);
      EXPECT_NE(after, finished);
      for (size_t i = 0; i < after.size(); ++i) {
        // Torn cells lie between the old and the new state.
        ASSERT_EQ(after[i] & (before[i] & finished[i]), before[i] & finished[i]) << i;
        ASSERT_EQ(after[i] | (before[i] | finished[i]), before[i] | finished[i]) << i;
      }
      break;
  }
  // The cut is used up: the chip works again after the power comes back.
  EXPECT_EQ(chip.EraseBlock(3), kNandStatusReady);
}

// Each instance is named after its case, so a failure names the mode and the operation.
INSTANTIATE_TEST_SUITE_P(
    Modes, NandPowerCutTest,
    ::testing::Values(PowerCutCase{"ProgramNotDone", false, NandPowerCutMode::NotDone},
                      PowerCutCase{"ProgramTorn", false, NandPowerCutMode::Torn},
                      PowerCutCase{"ProgramCompletes", false, NandPowerCutMode::Completes},
                      PowerCutCase{"ProgramLate", false, NandPowerCutMode::Late},
                      PowerCutCase{"EraseNotDone", true, NandPowerCutMode::NotDone},
                      PowerCutCase{"EraseTorn", true, NandPowerCutMode::Torn},
                      PowerCutCase{"EraseCompletes", true, NandPowerCutMode::Completes},
                      PowerCutCase{"EraseLate", true, NandPowerCutMode::Late}),
    [](const ::testing::TestParamInfo<PowerCutCase> &info) { return std::string(info.param.name); });

// A late cut's damage shows only later: the weak page reads clean until its
// hold time has passed, then with more flips than the ECC corrects; the
// under-erased block reads erased and fails its next program, once. Both
// are the cells' state (a fault clear keeps them); an erase ends them.
TEST_F(NandChipTest, LateCutsLeaveAWeakPageThatFlipsLaterAndAnUnderErasedBlockThatFailsItsNextProgram) {
  const NandGeometry &g = chip.Geometry();
  std::vector<uint8_t> page = DataOnly(g, 3);
  std::vector<uint8_t> raw(g.RawPageSize());
  std::vector<uint32_t> flips;
  // The late cut on a program leaves page 9 (block 2) written but weak.
  chip.Faults().CutPowerAt(1, NandPowerCutMode::Late, NandPowerCutTarget::Program);
  EXPECT_EQ(RunGuarded([&] { chip.ProgramPage(9, page.data(), true); }).outcome, RunOutcome::PowerCut);
  chip.Faults().CutPowerAt(1, NandPowerCutMode::Late, NandPowerCutTarget::Erase);
  EXPECT_EQ(RunGuarded([&] { chip.EraseBlock(3); }).outcome, RunOutcome::PowerCut);
  // Clear drops the pending faults but keeps both late records, because they are the cells' state.
  chip.Faults().Clear();
  EXPECT_EQ(chip.Faults().LateRecords(), 2u);

  chip.LoadPage(9, raw.data(), &flips);
  EXPECT_TRUE(flips.empty()) << "the weak page reads clean at first";
  EXPECT_EQ(raw, page);
  clock.Advance(kNandWeakPageHoldNs);
  chip.LoadPage(9, raw.data(), &flips);
  // After the hold time, the same page reads back with more flips than twice the bits the ECC
  // corrects.
  EXPECT_GT(flips.size(), 2 * kNandEccCorrectableBits) << "then beyond the ECC, in data and spare";
  EXPECT_EQ(chip.Totals().weakPageReads, 1u);
  EXPECT_EQ(chip.BlockCounters(2).weakPageReads, 1u);

  // Block 3 (pages 12 to 15) reads as erased even though its erase was cut.
  EXPECT_EQ(chip.ReadRaw(12), std::vector<uint8_t>(g.RawPageSize(), 0xFF)) << "the block reads erased";
  EXPECT_EQ(chip.ProgramPage(12, page.data(), true), kNandStatusReady | kNandStatusFail);
  EXPECT_EQ(chip.Totals().underErasedFailures, 1u);
  // The next page in the same block programs fine, because the failure is used up.
  EXPECT_EQ(chip.ProgramPage(13, page.data(), true), kNandStatusReady) << "only its next program fails";

  EXPECT_EQ(chip.EraseBlock(2), kNandStatusReady);
  // Erasing block 2 ends the weak page. The under-erased record already ended with its failed
  // program, so none are left.
  EXPECT_EQ(chip.Faults().LateRecords(), 0u);
  EXPECT_EQ(chip.ProgramPage(9, page.data(), true), kNandStatusReady);
  chip.LoadPage(9, raw.data(), &flips);
  EXPECT_TRUE(flips.empty()) << "the erase ended the weak page";
}

TEST_F(NandChipTest, ProgramAndEraseFailuresReportTheirStatusAndChangeNothing) {
  const NandGeometry &g = chip.Geometry();
  std::vector<uint8_t> data = DataOnly(g, 6);
  // Page 9's next program returns status 0xE3 once and writes nothing.
  chip.Faults().FailProgram(NandUnit::Page(9), 0xE3, 1);
  EXPECT_EQ(chip.ProgramPage(9, data.data(), true), 0xE3);
  EXPECT_EQ(chip.ReadRaw(9), std::vector<uint8_t>(g.RawPageSize(), 0xFF));
  EXPECT_EQ(chip.ProgramPage(9, data.data(), true), kNandStatusReady);  // used up

  // The erase failure on block 2 stays until Clear. Page 9 keeps its data because no erase took
  // effect.
  chip.Faults().FailErase(2);
  EXPECT_EQ(chip.EraseBlock(2), kNandStatusReady | kNandStatusFail);
  EXPECT_EQ(chip.EraseBlock(2), kNandStatusReady | kNandStatusFail);  // until cleared
  EXPECT_EQ(chip.ReadRaw(9), data);
  chip.Faults().Clear();
  EXPECT_EQ(chip.EraseBlock(2), kNandStatusReady);
}

}  // namespace
}  // namespace sim
