/*
 * Keeps a chip's page bytes either in a map of whole blocks in memory (empty path) or in an image
 * file opened by the constructor; every page access picks the store by whether fd_ is open. File
 * pages are stored inverted and inverted again on reading, so a never-written or hole-punched
 * range reads as 0xFF, while a memory block is created on its first write, filled with 0xFF, and
 * dropped on erase. The file header carries the geometry, ID bytes and factory-bad list; OpenImage
 * checks it against the geometry given, and AddFactoryBadBlock rewrites it whenever the list
 * grows.
 */
#include "Devices/Nand/NandStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {
namespace {

// Header words after the 8-byte magic.
enum HeaderWord { kVersion, kPageSize, kSpareSize, kPagesPerBlock, kBlocks, kIdBytes, kBadCount, kBadList };
constexpr uint32_t kImageVersion = 1;
// The header has (4096 - 8) / 4 = 1022 words after the magic; the seven fields before the list
// leave 1015 list entries.
constexpr uint32_t kMaxFactoryBad = (kNandImageHeaderSize - 8) / 4 - kBadList;

// Reads errno, so it has to be built straight after the failing call.
std::runtime_error SystemError(const std::string &what) {
  return std::runtime_error("NAND image: " + what + ": " + std::strerror(errno));
}

void Invert(const uint8_t *in, uint8_t *out, size_t length) {
  for (size_t i = 0; i < length; ++i) out[i] = uint8_t(~in[i]);
}

// Retries on EINTR and keeps going after short reads; at end of file the rest is zero-filled,
// which the caller's inversion turns into erased 0xFF.
void ReadFully(int fd, void *buffer, size_t length, uint64_t offset) {
  uint8_t *p = static_cast<uint8_t *>(buffer);
  while (length > 0) {
    ssize_t n = pread(fd, p, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemError("read failed");
    if (n == 0) {  // past the end: never written
      std::memset(p, 0, length);
      return;
    }
    p += n;
    offset += uint64_t(n);
    length -= size_t(n);
  }
}

// A write of zero bytes counts as a failure, so the loop cannot spin without progress.
void WriteFully(int fd, const void *buffer, size_t length, uint64_t offset) {
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  while (length > 0) {
    ssize_t n = pwrite(fd, p, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw SystemError("write failed");
    p += n;
    offset += uint64_t(n);
    length -= size_t(n);
  }
}

}  // namespace

NandStore::NandStore(const NandGeometry &geometry, const std::string &path) : geometry_(geometry), path_(path) {
  if (!path_.empty()) OpenImage();
}

NandStore::~NandStore() {
  if (fd_ >= 0) close(fd_);
}

void NandStore::OpenImage() {
  // Only a card that has no image yet starts erased; an image that lost
  // its content (cut to its header, or to nothing) is refused, never
  // silently taken for an empty card.
  struct stat before;
  // Checked before open because O_CREAT makes the file exist; this tells a freshly created image
  // from an existing one.
  bool existed = stat(path_.c_str(), &before) == 0;
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw SystemError("cannot open " + path_);
  struct stat st;
  if (fstat(fd_, &st) != 0) throw SystemError("cannot stat " + path_);
  // Header plus every raw page, e.g. chip 0xDC: 4096 + 262144 x 2112 = 553652224 bytes.
  uint64_t total = kNandImageHeaderSize + uint64_t(geometry_.PageCount()) * geometry_.RawPageSize();
  if (existed && uint64_t(st.st_size) < total) {
    // Closed by hand because a constructor that throws never reaches the destructor.
    close(fd_);
    fd_ = -1;
    throw std::runtime_error("NAND image: " + path_ + " has " + std::to_string(st.st_size) +
                             " bytes, less than the " + std::to_string(total) +
                             " of its card (cut short?); remove it to start with an erased card");
  }
  // Only a new file gets here empty, since an existing one of size 0 is below total and refused
  // above.
  if (st.st_size == 0) {
    WriteHeader();
    // Extending by ftruncate writes no pages, so the file stays sparse and all of it reads back as
    // erased.
    if (ftruncate(fd_, off_t(total)) != 0) throw SystemError("cannot size " + path_);
    return;
  }
  std::vector<uint32_t> header(kNandImageHeaderSize / 4);
  ReadFully(fd_, header.data(), kNandImageHeaderSize, 0);
  // Skips the two words of the 8-byte magic so the HeaderWord indices apply.
  const uint32_t *w = header.data() + 2;
  uint8_t id[4];
  std::memcpy(id, &w[kIdBytes], 4);
  if (std::memcmp(header.data(), kNandImageMagic, 8) != 0 || w[kVersion] != kImageVersion) {
    close(fd_);
    fd_ = -1;
    throw std::runtime_error("NAND image: " + path_ + " is not a NAND image");
  }
  if (w[kPageSize] != geometry_.pageSize || w[kSpareSize] != geometry_.spareSize ||
      w[kPagesPerBlock] != geometry_.pagesPerBlock || w[kBlocks] != geometry_.blocks ||
      std::memcmp(id, geometry_.id, 4) != 0) {
    close(fd_);
    fd_ = -1;
    throw std::runtime_error("NAND image: " + path_ + " holds a chip of another type");
  }
  // The stored count is clamped so a corrupt header cannot make the copy run past the header
  // buffer.
  uint32_t count = std::min(w[kBadCount], kMaxFactoryBad);
  factoryBad_.assign(w + kBadList, w + kBadList + count);
}

void NandStore::WriteHeader() {
  // Rebuilt whole from geometry_ and factoryBad_; unused words stay zero, and the list fits
  // because AddFactoryBadBlock caps it at kMaxFactoryBad.
  std::vector<uint32_t> header(kNandImageHeaderSize / 4, 0);
  std::memcpy(header.data(), kNandImageMagic, 8);
  uint32_t *w = header.data() + 2;
  w[kVersion] = kImageVersion;
  w[kPageSize] = geometry_.pageSize;
  w[kSpareSize] = geometry_.spareSize;
  w[kPagesPerBlock] = geometry_.pagesPerBlock;
  w[kBlocks] = geometry_.blocks;
  std::memcpy(&w[kIdBytes], geometry_.id, 4);
  w[kBadCount] = uint32_t(factoryBad_.size());
  std::copy(factoryBad_.begin(), factoryBad_.end(), w + kBadList);
  WriteFully(fd_, header.data(), kNandImageHeaderSize, 0);
}

uint64_t NandStore::PageOffset(uint32_t page) const {
  // In 64 bits so large chips do not wrap, e.g. page 3 with 2112-byte raw pages starts at 4096 +
  // 6336 = 10432.
  return kNandImageHeaderSize + uint64_t(page) * geometry_.RawPageSize();
}

void NandStore::ReadPage(uint32_t page, uint8_t *raw) const {
  const uint32_t rawSize = geometry_.RawPageSize();
  if (fd_ >= 0) {
    ReadFully(fd_, raw, rawSize, PageOffset(page));
    Invert(raw, raw, rawSize);
    return;
  }
  // Memory store: a block absent from the map has never been written since its last erase, so all
  // its pages read as 0xFF.
  auto it = blocks_.find(page / geometry_.pagesPerBlock);
  if (it == blocks_.end()) {
    std::memset(raw, 0xFF, rawSize);
    return;
  }
  // Slot within the block, e.g. 64 pages per block: page 130 is block 2, slot 2, at 2 x rawSize.
  std::memcpy(raw, it->second.data() + size_t(page % geometry_.pagesPerBlock) * rawSize, rawSize);
}

void NandStore::WritePage(uint32_t page, const uint8_t *raw) {
  const uint32_t rawSize = geometry_.RawPageSize();
  if (fd_ >= 0) {
    std::vector<uint8_t> inverted(rawSize);
    Invert(raw, inverted.data(), rawSize);
    WriteFully(fd_, inverted.data(), rawSize, PageOffset(page));
    return;
  }
  std::vector<uint8_t> &block = blocks_[page / geometry_.pagesPerBlock];
  // A new block starts fully erased so its other pages still read 0xFF.
  if (block.empty()) block.assign(size_t(rawSize) * geometry_.pagesPerBlock, 0xFF);
  std::memcpy(block.data() + size_t(page % geometry_.pagesPerBlock) * rawSize, raw, rawSize);
}

void NandStore::EraseBlock(uint32_t block) {
  if (fd_ < 0) {
    blocks_.erase(block);
    return;
  }
  const uint64_t length = uint64_t(geometry_.RawPageSize()) * geometry_.pagesPerBlock;
  // Punching a hole keeps the file size and returns the range to zeros, which read as 0xFF; where
  // that is unavailable or fails, explicit zeros give the same result.
  const uint64_t offset = PageOffset(block * geometry_.pagesPerBlock);
#ifdef FALLOC_FL_PUNCH_HOLE
  if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length)) == 0) return;
#endif
  std::vector<uint8_t> zeros(size_t(length), 0);
  WriteFully(fd_, zeros.data(), zeros.size(), offset);
}

void NandStore::AddFactoryBadBlock(uint32_t block) {
  // A duplicate is ignored; the limit is checked before anything changes, and only a file store
  // persists the list.
  if (std::find(factoryBad_.begin(), factoryBad_.end(), block) != factoryBad_.end()) return;
  if (factoryBad_.size() >= kMaxFactoryBad) throw std::length_error("NAND image: too many factory-bad blocks");
  factoryBad_.push_back(block);
  if (fd_ >= 0) WriteHeader();
}

}  // namespace sim
