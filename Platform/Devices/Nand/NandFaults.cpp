/*
 * Keeps the faults the chip and controller ask about. Setters append Fault records; each Take
 * query walks the list, uses one application of a matching fault, then prunes counted faults that
 * have run out. Read disturbs use every matching fault; the other queries stop at the first.
 * Late-cut damage sits in a separate list that Clear leaves alone and BlockErased removes. The
 * pending hang count and the power-cut countdown are single values, so a new call replaces the old
 * setting.
 */
#include "Devices/Nand/NandFaults.h"

#include <algorithm>

namespace sim {

void NandFaults::FlipBitsOnRead(NandUnit where, unsigned bits, NandArea area, unsigned times) {
  // A count of kNandFaultAlways makes the fault unlimited; any other count is held in remaining.
  faults_.push_back(Fault{Kind::Flip, where, bits, area, 0, times == kNandFaultAlways, times});
}

void NandFaults::MakeUncorrectable(NandUnit where, NandArea area, unsigned times) {
  faults_.push_back(Fault{Kind::Uncorrectable, where, 0, area, 0, times == kNandFaultAlways, times});
}

void NandFaults::FailProgram(NandUnit where, uint8_t chipStatus, unsigned times) {
  // The fail bit is forced into the status, so a failure never reads as 0, the success value of
  // TakeProgramFailure.
  faults_.push_back(Fault{Kind::ProgramFail, where, 0, NandArea::Data, uint8_t(chipStatus | kNandStatusFail), times == kNandFaultAlways, times});
}

void NandFaults::FailErase(uint32_t block, uint8_t chipStatus, unsigned times) {
  faults_.push_back(Fault{Kind::EraseFail, NandUnit::Block(block), 0, NandArea::Data,
                          uint8_t(chipStatus | kNandStatusFail), times == kNandFaultAlways, times});
}

void NandFaults::HangOperations(NandUnit where, unsigned times) {
  faults_.push_back(Fault{Kind::Hang, where, 0, NandArea::Data, 0, times == kNandFaultAlways, times});
}

void NandFaults::CutPowerAt(unsigned n, NandPowerCutMode mode, NandPowerCutTarget target) {
  cutCountdown_ = n;
  cutMode_ = mode;
  cutTarget_ = target;
}

void NandFaults::Clear() {
  // Late records and the random generator are kept.
  faults_.clear();
  hangNext_ = 0;
  cutCountdown_ = 0;
}

void NandFaults::MakeWeak(uint32_t page, uint64_t flipsFromNs) {
  late_.push_back(LateRecord{false, page, flipsFromNs});
}

void NandFaults::MakeUnderErased(uint32_t block) { late_.push_back(LateRecord{true, block, 0}); }

void NandFaults::BlockErased(uint32_t block, uint32_t pagesPerBlock) {
  late_.erase(std::remove_if(late_.begin(), late_.end(),
                             [&](const LateRecord &r) {
                               // Under-erase records are matched by block number, weak pages by
                               // their page's block: with 64 pages per block, page 130 is in block
                               // 2.
                               return (r.underErased ? r.unit : r.unit / pagesPerBlock) == block;
                             }),
              late_.end());
}

bool NandFaults::WeakPageFlips(uint32_t page, uint64_t nowNs) const {
  for (const LateRecord &r : late_) {
    // A weak page flips once board time reaches its flipsFromNs; until then reads are clean.
    if (!r.underErased && r.unit == page && nowNs >= r.flipsFromNs) return true;
  }
  return false;
}

bool NandFaults::TakeUnderErased(uint32_t block) {
  for (auto it = late_.begin(); it != late_.end(); ++it) {
    if (it->underErased && it->unit == block) {
      // Removes the first matching record, so the block answers true once.
      late_.erase(it);
      return true;
    }
  }
  return false;
}

bool NandFaults::Covers(const NandUnit &where, uint32_t page, uint32_t pagesPerBlock) {
  // A block unit covers every page from number * pagesPerBlock up to the next block.
  return where.wholeBlock ? page / pagesPerBlock == where.number : page == where.number;
}

bool NandFaults::Use(Fault &fault) {
  if (fault.unlimited) return true;
  // A counted fault with none left is skipped; it stays on the list until Prune.
  if (fault.remaining == 0) return false;
  --fault.remaining;
  return true;
}

void NandFaults::Prune() {
  faults_.erase(std::remove_if(faults_.begin(), faults_.end(), [](const Fault &f) { return !f.unlimited && f.remaining == 0; }),
                faults_.end());
}

std::vector<NandFaults::ReadDisturb> NandFaults::TakeReadDisturbs(uint32_t page, uint32_t pagesPerBlock,
                                                                  unsigned uncorrectableBits) {
  std::vector<ReadDisturb> out;
  for (Fault &f : faults_) {
    if ((f.kind != Kind::Flip && f.kind != Kind::Uncorrectable) || !Covers(f.where, page, pagesPerBlock)) continue;
    if (!Use(f)) continue;
    // Uncorrectable faults report the caller's bit count instead of their own.
    out.push_back(ReadDisturb{f.kind == Kind::Flip ? f.bits : uncorrectableBits, f.area});
  }
  Prune();
  return out;
}

uint8_t NandFaults::TakeProgramFailure(uint32_t page, uint32_t pagesPerBlock) {
  uint8_t status = 0;
  for (Fault &f : faults_) {
    if (f.kind == Kind::ProgramFail && Covers(f.where, page, pagesPerBlock) && Use(f)) {
      status = f.status;
      break;
    }
  }
  Prune();
  return status;
}

uint8_t NandFaults::TakeEraseFailure(uint32_t block) {
  uint8_t status = 0;
  for (Fault &f : faults_) {
    // Matched by number alone; FailErase always stores a block unit.
    if (f.kind == Kind::EraseFail && f.where.number == block && Use(f)) {
      status = f.status;
      break;
    }
  }
  Prune();
  return status;
}

bool NandFaults::TakeHang(bool hasUnit, uint32_t page, uint32_t pagesPerBlock) {
  // Pending hangs apply to any operation, with or without a unit, before unit faults are
  // consulted.
  if (hangNext_ > 0) {
    --hangNext_;
    return true;
  }
  if (!hasUnit) return false;
  bool hang = false;
  for (Fault &f : faults_) {
    if (f.kind == Kind::Hang && Covers(f.where, page, pagesPerBlock) && Use(f)) {
      hang = true;
      break;
    }
  }
  Prune();
  return hang;
}

bool NandFaults::TakePowerCut(bool erase, NandPowerCutMode *mode) {
  if (cutCountdown_ == 0) return false;
  // Only operations of the chosen target count down. Example: CutPowerAt(2, mode, Erase) ignores
  // programs; the first erase brings the count to 1 and the second cuts. The countdown is then 0,
  // which disarms further cuts.
  bool counts = cutTarget_ == NandPowerCutTarget::ProgramOrErase ||
                (erase ? cutTarget_ == NandPowerCutTarget::Erase : cutTarget_ == NandPowerCutTarget::Program);
  if (!counts || --cutCountdown_ != 0) return false;
  *mode = cutMode_;
  return true;
}

}  // namespace sim
