/*
 * Models the boot flash as one file mapped twice: a writable view that the chip operations and
 * host access change, and a read-only view that the firmware sees as a window in board memory.
 * Program and EraseBlock apply flash bit rules, advance the virtual clock and record each
 * operation in the totals, per-block counters and the operation log. Armed faults either reject
 * one operation or cut power partway through it, which ends the run. Host-side reads and writes
 * skip timing, counting and faults.
 */
#include "Devices/BootFlash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sim {
namespace {

std::runtime_error SystemError(const std::string &what) {
  // errno is read when this runs, so it must be called right after the failing system call.
  return std::runtime_error("boot flash: " + what + ": " + std::strerror(errno));
}

// An anonymous file for a flash without a backing path: a memfd, or an
// unlinked temporary file where memfds are not available.
int OpenAnonymousFile() {
  // If the memfd fails, the fallback uses a mkstemp file in TMPDIR or /tmp and unlinks it at once,
  // so the storage goes away when the descriptor closes.
  int fd = memfd_create("bootflash", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/bootflash-XXXXXX";
  // mkstemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = mkstemp(name.data());
  if (fd < 0) throw SystemError("cannot create temporary backing file");
  unlink(name.data());
  return fd;
}

}  // namespace

BootFlash::BootFlash(VirtualClock &clock, const std::string &path)
    : clock_(clock), path_(path), perBlock_(kBootFlashBlockCount) {
  // A constructor that throws never reaches the destructor, so a descriptor or mapping opened
  // before the failure is released here.
  try {
    OpenBacking(path);
  } catch (...) {
    Release();
    throw;
  }
}

BootFlash::~BootFlash() {
  UnmapWindow();
  Release();
}

// Resetting the fields after unmapping and closing makes a second call, such as the destructor
// after a failed constructor, do nothing.
void BootFlash::Release() {
  if (ro_ != nullptr) munmap(ro_, kBootFlashSize);
  if (rw_ != nullptr) munmap(rw_, kBootFlashSize);
  if (fd_ >= 0) close(fd_);
  ro_ = rw_ = nullptr;
  fd_ = -1;
}

void BootFlash::OpenBacking(const std::string &path) {
  bool fresh = true;
  if (path.empty()) {
    fd_ = OpenAnonymousFile();
  } else {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw SystemError("cannot open " + path);
    struct stat st;
    if (fstat(fd_, &st) != 0) throw SystemError("cannot stat " + path);
    // Only two sizes are accepted: 0, which is treated as a new file, and exactly the flash size.
    // Any other size throws before anything is mapped.
    if (st.st_size != 0 && st.st_size != off_t(kBootFlashSize)) {
      throw std::runtime_error("boot flash: " + path + " is not a 16 MiB flash image");
    }
    fresh = st.st_size == 0;
  }
  if (fresh && ftruncate(fd_, kBootFlashSize) != 0) throw SystemError("cannot size backing file");

  // Both views are MAP_SHARED mappings of the same file, so bytes stored through rw_ show up at
  // once through ro_ and in the window.
  void *rw = mmap(nullptr, kBootFlashSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (rw == MAP_FAILED) throw SystemError("cannot map array");
  rw_ = static_cast<uint8_t *>(rw);
  void *ro = mmap(nullptr, kBootFlashSize, PROT_READ, MAP_SHARED, fd_, 0);
  if (ro == MAP_FAILED) throw SystemError("cannot map read-only view");
  ro_ = static_cast<uint8_t *>(ro);

  // Only a new backing is erased to 0xFF. An existing image keeps its bytes.
  if (fresh) std::memset(rw_, 0xFF, kBootFlashSize);
}

void BootFlash::CheckRange(uint32_t offset, uint32_t length) const {
  // Written so that nothing overflows: offset is checked first, then length against the room left.
  // Offset kBootFlashSize - 4 with length 4 passes, and offset kBootFlashSize with length 1
  // throws.
  if (offset > kBootFlashSize || length > kBootFlashSize - offset) {
    throw std::out_of_range("boot flash: range outside the array");
  }
}

// --- Chip operations ---

EFI_STATUS BootFlash::Program(uint32_t offset, const uint8_t *data, uint32_t length) {
  if (data == nullptr || offset > kBootFlashSize || length > kBootFlashSize - offset) {
    return EFI_INVALID_PARAMETER;
  }
  while (length > 0) {
    // Cuts the range at page boundaries. Offset 0x1F0 with length 0x30 gives room 0x10, so the
    // first piece is 16 bytes and the next starts at 0x200 with 32 bytes. If a later piece fails,
    // the earlier pieces stay programmed.
    uint32_t room = kBootFlashPageSize - offset % kBootFlashPageSize;
    uint32_t piece = length < room ? length : room;
    EFI_STATUS status = ProgramPage(offset, data, piece);
    if (EFI_ERROR(status)) return status;
    offset += piece;
    data += piece;
    length -= piece;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BootFlash::ProgramPage(uint32_t offset, const uint8_t *data, uint32_t length) {
  // A rejected command uses up the flag before any byte, counter or clock change.
  if (failNextWrite_) {
    failNextWrite_ = false;
    return EFI_DEVICE_ERROR;
  }
  // The countdown reaches this operation when it reads 1. Only half the bytes (rounded down) are
  // programmed, counted and charged time, and then PowerCut ends the run.
  bool cut = programsUntilCut_ == 1;
  if (programsUntilCut_ > 0) --programsUntilCut_;
  uint32_t programmed = cut ? length / 2 : length;
  // The AND is the flash rule: programming can clear bits but never set them.
  for (uint32_t i = 0; i < programmed; ++i) rw_[offset + i] &= data[i];
  Count(offset, programmed, false);
  clock_.Advance(timing_.pageProgramNs);
  if (cut) PowerCut(offset, "programming");
  return EFI_SUCCESS;
}

EFI_STATUS BootFlash::EraseBlock(uint32_t block) {
  if (block >= kBootFlashBlockCount) return EFI_INVALID_PARAMETER;
  // Time is charged before the fault check, so a failed erase still costs the full erase time,
  // unlike a rejected program.
  clock_.Advance(timing_.blockEraseNs);
  if (failNextErase_) {
    failNextErase_ = false;
    return EFI_DEVICE_ERROR;
  }
  bool cut = erasesUntilCut_ == 1;
  if (erasesUntilCut_ > 0) --erasesUntilCut_;
  uint32_t erased = cut ? kBootFlashBlockSize / 2 : kBootFlashBlockSize;
  std::memset(rw_ + block * kBootFlashBlockSize, 0xFF, erased);
  Count(block * kBootFlashBlockSize, erased, true);
  if (cut) PowerCut(block * kBootFlashBlockSize, "erasing");
  return EFI_SUCCESS;
}

void BootFlash::PowerCut(uint32_t offset, const char *during) {
  // Faults are cleared before the run ends, so no armed cut or failure carries into the next run.
  // The result's value field holds the offset of the torn operation.
  cutEnd_ = RunEnd{};
  cutEnd_.outcome = RunOutcome::PowerCut;
  cutEnd_.value = offset;
  cutEnd_.timeNs = clock_.NowNs();
  cutEnd_.reason = std::string("power cut while ") + during + " the boot flash";
  ClearFaults();
  EndRun(cutEnd_);
}

// --- Host-side access ---

void BootFlash::Read(uint32_t offset, void *destination, uint32_t length) const {
  CheckRange(offset, length);
  std::memcpy(destination, rw_ + offset, length);
}

void BootFlash::WriteRaw(uint32_t offset, const void *source, uint32_t length) {
  CheckRange(offset, length);
  std::memcpy(rw_ + offset, source, length);
}

void BootFlash::FillRaw(uint32_t offset, uint32_t length, uint8_t value) {
  CheckRange(offset, length);
  std::memset(rw_ + offset, value, length);
}

uint32_t BootFlash::Read32(uint32_t offset) const {
  uint32_t value;
  Read(offset, &value, 4);
  return value;
}

void BootFlash::Write32(uint32_t offset, uint32_t value) { WriteRaw(offset, &value, 4); }

// --- Window ---

void BootFlash::MapWindow(PhysMemory &memory, uint32_t base) {
  // Any earlier window is removed first, so the flash is mapped at most once.
  UnmapWindow();
  memory.AddForeignWindow("boot flash", base, kBootFlashSize, ro_);
  windowMemory_ = &memory;
  windowBase_ = base;
}

void BootFlash::UnmapWindow() {
  if (windowMemory_ == nullptr) return;
  windowMemory_->RemoveWindow(windowBase_);
  windowMemory_ = nullptr;
}

// --- Counters ---

void BootFlash::Count(uint32_t offset, uint32_t length, bool erase) {
  // The block comes from the start offset. Program pieces never cross a page boundary, so each one
  // falls inside a single block.
  BootFlashCounters &block = perBlock_[offset / kBootFlashBlockSize];
  if (erase) {
    ++totals_.erases;
    ++block.erases;
  } else {
    ++totals_.programOps;
    totals_.bytesProgrammed += length;
    ++block.programOps;
    block.bytesProgrammed += length;
  }
  log_.push_back(Operation{offset, length, erase});
}

BootFlashCounters BootFlash::BlockCounters(uint32_t block) const {
  if (block >= kBootFlashBlockCount) throw std::out_of_range("boot flash: no such block");
  return perBlock_[block];
}

BootFlashCounters BootFlash::ActivityIn(uint32_t begin, uint32_t end) const {
  BootFlashCounters activity;
  for (const Operation &op : log_) {
    // Overlap is computed in 64 bits so that offset + length cannot wrap. A 0x100-byte program at
    // 0x100 against [0x180, 0x400) gives lo 0x180 and hi 0x200, which counts 0x80 bytes. An erase
    // counts once if any of its bytes overlap.
    uint64_t lo = op.offset > begin ? op.offset : begin;
    uint64_t hi = uint64_t(op.offset) + op.length < end ? uint64_t(op.offset) + op.length : end;
    if (lo >= hi) continue;
    if (op.erase) {
      ++activity.erases;
    } else {
      ++activity.programOps;
      activity.bytesProgrammed += hi - lo;
    }
  }
  return activity;
}

void BootFlash::ResetCounters() {
  totals_ = BootFlashCounters{};
  for (BootFlashCounters &c : perBlock_) c = BootFlashCounters{};
  // Clearing the log as well means ActivityIn sees only operations after the reset.
  log_.clear();
}

void BootFlash::ClearFaults() {
  failNextWrite_ = false;
  failNextErase_ = false;
  programsUntilCut_ = 0;
  erasesUntilCut_ = 0;
}

}  // namespace sim
