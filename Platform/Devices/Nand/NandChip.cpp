/*
 * Models a NAND chip's array operations on top of a page store, a fault injector and a timing
 * model. Each operation's time is charged to a busy-time bucket and to the virtual clock. Loads
 * apply injected read disturbs and weak-page flips only to the copy handed back. Programs AND the
 * new bytes into the old ones and erases reset a block, with injected failures, factory-bad blocks
 * and power cuts checked in a fixed order. A power cut ends the run through EndRun, and raw host
 * access skips time, faults and counters.
 */
#include "Devices/Nand/NandChip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Devices/Nand/NandEcc.h"

namespace sim {
namespace {

NandGeometry Checked(const NandGeometry &geometry) {
  std::string problem = geometry.Problem();
  if (!problem.empty()) throw std::invalid_argument("NAND chip: " + problem);
  return geometry;
}

}  // namespace

// Checked runs in geometry_'s initializer, and geometry_ is declared before store_, so a geometry
// with a problem throws before the store is built from it.
NandChip::NandChip(VirtualClock &clock, const NandGeometry &geometry, const std::string &imagePath, uint64_t seed)
    : clock_(clock),
      geometry_(Checked(geometry)),
      store_(geometry_, imagePath),
      faults_(seed),
      perBlock_(geometry_.blocks),
      scratch_(geometry_.RawPageSize()) {}

NandChip::~NandChip() = default;

void NandChip::CheckPage(uint32_t page) const {
  if (page >= geometry_.PageCount()) throw std::out_of_range("NAND chip: no such page");
}

void NandChip::Spend(uint64_t ns, uint64_t *bucket) {
  *bucket += ns;
  clock_.Advance(ns);
}

void NandChip::Reset() { Spend(timing_.resetNs, &busy_.otherNs); }

void NandChip::ChargeOther(uint64_t ns) { Spend(ns, &busy_.otherNs); }

// Picks distinct bit numbers inside one area, offset by that area's first byte, with wanted capped
// at the area's bit count. With a 2048-byte data area, every spare-area flip lands at bit 16384 or
// later.
void NandChip::AddFlips(uint32_t page, const NandFaults::ReadDisturb &disturb, std::vector<uint32_t> *flippedBits) {
  const uint32_t first = disturb.area == NandArea::Data ? 0 : geometry_.pageSize;
  const uint32_t bits = 8 * (disturb.area == NandArea::Data ? geometry_.pageSize : geometry_.spareSize);
  std::uniform_int_distribution<uint32_t> pick(0, bits - 1);
  unsigned wanted = std::min<unsigned>(disturb.bits, bits);
  unsigned added = 0;
  while (added < wanted) {
    uint32_t bit = first * 8 + pick(faults_.Random());
    if (std::find(flippedBits->begin(), flippedBits->end(), bit) != flippedBits->end()) continue;
    flippedBits->push_back(bit);
    ++added;
  }
}

void NandChip::LoadPage(uint32_t page, uint8_t *raw, std::vector<uint32_t> *flippedBits) {
  CheckPage(page);
  store_.ReadPage(page, raw);
  flippedBits->clear();
  for (const NandFaults::ReadDisturb &d :
       faults_.TakeReadDisturbs(page, geometry_.pagesPerBlock, kUncorrectableFlips)) {
    AddFlips(page, d, flippedBits);
  }
  if (faults_.WeakPageFlips(page, clock_.NowNs())) {
    // The weak cells have lost their charge, in both areas.
    AddFlips(page, NandFaults::ReadDisturb{kUncorrectableFlips, NandArea::Data}, flippedBits);
    AddFlips(page, NandFaults::ReadDisturb{kUncorrectableFlips, NandArea::Spare}, flippedBits);
    ++totals_.weakPageReads;
    ++perBlock_[page / geometry_.pagesPerBlock].weakPageReads;
  }
  // Flips change only the caller's buffer; the stored page keeps its bits.
  for (uint32_t bit : *flippedBits) raw[bit / 8] ^= uint8_t(1u << (bit % 8));
  ++totals_.reads;
  ++perBlock_[page / geometry_.pagesPerBlock].reads;
  Spend(timing_.pageReadNs, &busy_.readNs);
}

void NandChip::Transfer(uint32_t page, uint32_t bytes, bool intoChip) {
  // The page is clamped to the last page only to choose a counter block, so an out-of-range page
  // is charged to the last block instead of indexing past perBlock_.
  NandCounters &block = perBlock_[std::min(page, geometry_.PageCount() - 1) / geometry_.pagesPerBlock];
  if (intoChip) {
    totals_.bytesProgrammed += bytes;
    block.bytesProgrammed += bytes;
  } else {
    totals_.bytesRead += bytes;
    block.bytesRead += bytes;
  }
  Spend(uint64_t(bytes) * timing_.transferNsPerByte, &busy_.transferNs);
}

// A page counts as data-programmed when any data byte, or any of the four data-code bytes in the
// spare area, is not 0xFF.
bool NandChip::DataProgrammed(const uint8_t *raw) const {
  for (uint32_t i = 0; i < geometry_.pageSize; ++i) {
    if (raw[i] != 0xFF) return true;
  }
  // The controller's data code is written with the data, even for 0xFF data.
  NandEccLayout layout{geometry_.pageSize, geometry_.spareSize};
  for (uint32_t i = 0; i < 4; ++i) {
    if (raw[layout.DataCodeOffset() + i] != 0xFF) return true;
  }
  return false;
}

uint8_t NandChip::ProgramPage(uint32_t page, const uint8_t *raw, bool touchesData) {
  CheckPage(page);
  const uint32_t block = page / geometry_.pagesPerBlock;
  const uint32_t rawSize = geometry_.RawPageSize();
  // Time is spent before any check, so a failed program still costs the full program time.
  Spend(timing_.pageProgramNs, &busy_.programNs);

  NandPowerCutMode cutMode;
  bool cut = faults_.TakePowerCut(false, &cutMode);
  // A NotDone cut ends the run here, before the array is touched.
  if (cut && cutMode == NandPowerCutMode::NotDone) PowerCut("program", page);

  // The checks run in order: injected failure, then factory-bad, then under-erased. Each returns a
  // fail status and leaves the page unchanged.
  if (uint8_t failed = faults_.TakeProgramFailure(page, geometry_.pagesPerBlock)) return failed;
  if (IsFactoryBad(block)) return kNandStatusReady | kNandStatusFail;
  if (faults_.TakeUnderErased(block)) {
    ++totals_.underErasedFailures;
    ++perBlock_[block].underErasedFailures;
    return kNandStatusReady | kNandStatusFail;
  }

  store_.ReadPage(page, scratch_.data());
  // A violation is judged against the page as it was before this program. The program still goes
  // ahead, and only the status reports the violation.
  bool violation = touchesData && DataProgrammed(scratch_.data());
  if (cut && cutMode == NandPowerCutMode::Torn) {
    // Cells stop anywhere between their old and their new state.
    std::uniform_int_distribution<int> byte(0, 255);
    // Each new byte is ORed with a random byte, so some bits meant to clear stay set. Old 0xFF,
    // new 0x00 and random 0x5A store 0x5A.
    for (uint32_t i = 0; i < rawSize; ++i) scratch_[i] &= uint8_t(raw[i] | byte(faults_.Random()));
  } else {
    // ANDing means programming can only clear bits, and 0xFF in raw leaves a cell as it was.
    for (uint32_t i = 0; i < rawSize; ++i) scratch_[i] &= raw[i];
  }
  store_.WritePage(page, scratch_.data());
  ++totals_.programs;
  ++perBlock_[block].programs;
  // A Late cut completes the program but marks the page weak, so loads after the hold time show
  // uncorrectable flips.
  if (cut && cutMode == NandPowerCutMode::Late) faults_.MakeWeak(page, clock_.NowNs() + kNandWeakPageHoldNs);
  if (cut) PowerCut("program", page);
  if (violation) {
    ++programViolations_;
    return kNandStatusReady | kNandStatusFail;
  }
  return kNandStatusReady;
}

uint8_t NandChip::EraseBlock(uint32_t block) {
  if (block >= geometry_.blocks) throw std::out_of_range("NAND chip: no such block");
  Spend(timing_.blockEraseNs, &busy_.eraseNs);

  NandPowerCutMode cutMode;
  bool cut = faults_.TakePowerCut(true, &cutMode);
  if (cut && cutMode == NandPowerCutMode::NotDone) PowerCut("erase", block);

  if (uint8_t failed = faults_.TakeEraseFailure(block)) return failed;
  // A factory-bad block returns a fail status without being erased, so its marks survive.
  if (IsFactoryBad(block)) return kNandStatusReady | kNandStatusFail;

  if (cut && cutMode == NandPowerCutMode::Torn) {
    // Some cells have gone back to 1, others not yet.
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint32_t p = 0; p < geometry_.pagesPerBlock; ++p) {
      uint32_t page = block * geometry_.pagesPerBlock + p;
      store_.ReadPage(page, scratch_.data());
      // ORing random bytes sets only some bits back to 1. BlockErased is not called on this path.
      for (uint8_t &b : scratch_) b |= uint8_t(byte(faults_.Random()));
      store_.WritePage(page, scratch_.data());
    }
  } else {
    store_.EraseBlock(block);
    faults_.BlockErased(block, geometry_.pagesPerBlock);
    // A Late cut finishes the erase but leaves the block under-erased, so its next program fails.
    if (cut && cutMode == NandPowerCutMode::Late) faults_.MakeUnderErased(block);
  }
  // Torn and Late erases are counted as erases too.
  ++totals_.erases;
  ++perBlock_[block].erases;
  if (cut) PowerCut("erase", block);
  return kNandStatusReady;
}

void NandChip::PowerCut(const char *what, uint32_t unit) {
  // Records the outcome, the page or block number and the time. It then hands them to EndRun,
  // which does not come back here, since PowerCut is declared noreturn.
  cutEnd_ = RunEnd{};
  cutEnd_.outcome = RunOutcome::PowerCut;
  cutEnd_.value = unit;
  cutEnd_.timeNs = clock_.NowNs();
  cutEnd_.reason = std::string("power cut during a NAND ") + what;
  faults_.CutPowerAt(0, NandPowerCutMode::NotDone);
  EndRun(cutEnd_);
}

std::vector<uint8_t> NandChip::ReadRaw(uint32_t page) const {
  CheckPage(page);
  std::vector<uint8_t> raw(geometry_.RawPageSize());
  store_.ReadPage(page, raw.data());
  return raw;
}

void NandChip::WriteRaw(uint32_t page, const std::vector<uint8_t> &raw) {
  CheckPage(page);
  if (raw.size() != geometry_.RawPageSize()) throw std::invalid_argument("NAND chip: raw page of the wrong size");
  store_.WritePage(page, raw.data());
}

void NandChip::MarkFactoryBad(uint32_t block) {
  if (block >= geometry_.blocks) throw std::out_of_range("NAND chip: no such block");
  // Only the first two pages carry the mark, or fewer if the block is smaller. The mark is the
  // first spare byte set to 0x00.
  for (uint32_t p = 0; p < 2 && p < geometry_.pagesPerBlock; ++p) {
    std::vector<uint8_t> raw = ReadRaw(block * geometry_.pagesPerBlock + p);
    raw[geometry_.pageSize] = 0x00;
    WriteRaw(block * geometry_.pagesPerBlock + p, raw);
  }
  // Recording the block in the store is what IsFactoryBad looks up, and so what makes program and
  // erase refuse the block.
  store_.AddFactoryBadBlock(block);
}

bool NandChip::IsFactoryBad(uint32_t block) const {
  const std::vector<uint32_t> &bad = store_.FactoryBadBlocks();
  return std::find(bad.begin(), bad.end(), block) != bad.end();
}

NandCounters NandChip::BlockCounters(uint32_t block) const {
  if (block >= geometry_.blocks) throw std::out_of_range("NAND chip: no such block");
  return perBlock_[block];
}

// Clears only the counters and busy time; page contents, factory-bad blocks and fault settings are
// kept.
void NandChip::ResetCounters() {
  totals_ = NandCounters{};
  std::fill(perBlock_.begin(), perBlock_.end(), NandCounters{});
  busy_ = NandBusyTime{};
  programViolations_ = 0;
}

}  // namespace sim
