// "cfcard:" as a volume: every operation through the kvfs driver protocol,
// as BootAgent reaches the card, plus the handle control kvfs offers for
// truncation and flushes.
#include "BoardVolume.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <Library/KvfsLib.h>

#include "VolumeErrors.h"

namespace bootsim {
namespace {



class KvfsVolume : public BoardVolume {
 public:
  explicit KvfsVolume(KVFS_DRIVER_PROTOCOL *kvfs) : kvfs_(kvfs) {}

  const char *Device() const override { return "cfcard:"; }

  int Stat(const std::string &path, VolumeAttributes *attributes) override {
    int file = 0;
    int result = OpenPath(path, FS_O_RDONLY, &file);
    if (result != 0) return result;
    result = StatOpen(file, attributes);
    kvfs_->Close(kvfs_, file);
    return result;
  }

  int List(const std::string &path, std::vector<BoardEntry> *entries) override {
    int checked = CheckBoardPath(BoardPath(path), false);
    if (checked != 0) return checked;
    ClearKvfsFailure();
    if (ListKvfsDirectory(kvfs_, BoardPath(path), entries)) return 0;
    VolumeAttributes attributes;
    int result = Stat(path, &attributes);
    return result != 0 ? result : -ENOTDIR;
  }

  int MakeDirectory(const std::string &path) override {
    int checked = CheckBoardPath(BoardPath(path), true);
    if (checked != 0) return checked;
    ClearKvfsFailure();
    INT32 fd = kvfs_->Mkdir(kvfs_, BoardPath(path).c_str(), FS_O_RDWR, FS_DIR_CREATE_MODE);
    if (fd < 0) return ExistsOr(path, true);
    kvfs_->Close(kvfs_, fd);
    return 0;
  }

  int Space(VolumeSpace *space) override {
    KVFS_HEALTH_REPORT report;
    if (KvfsGetHealthReport("cfcard:", &report) != EFI_SUCCESS) return -EIO;
    // One object's first block is its own: a block is the unit of both
    // the space and the number of files the card still takes.
    space->blockBytes = uint64_t(report.ulPageDataBytes) * report.ulDataPages;
    space->blocks = report.ulBlocks - report.ulBadBlocks;
    space->freeBlocks =
        report.ulErasedBlocks > report.ulReservedBlocks ? report.ulErasedBlocks - report.ulReservedBlocks : 0;
    space->files = report.ulFiles + report.ulDirectories;
    space->nameMax = 99;
    return 0;
  }

  int Open(const std::string &path, bool write, int *file) override {
    return OpenPath(path, write ? FS_O_RDWR : FS_O_RDONLY, file);
  }

  int Create(const std::string &path, int *file) override {
    int checked = CheckBoardPath(BoardPath(path), true);
    if (checked != 0) return checked;
    ClearKvfsFailure();
    INT32 fd = kvfs_->Create(kvfs_, BoardPath(path).c_str(), FS_O_RDWR, 0);
    if (fd < 0) return ExistsOr(path, true);
    *file = fd;
    return 0;
  }

  int StatOpen(int file, VolumeAttributes *attributes) override {
    StatRecord stat{};
    FileInfoRecord info{};
    ClearKvfsFailure();
    if (kvfs_->Fstat(kvfs_, file, &info, &stat) != 0) return -KvfsFailureErrno(EIO, false);
    *attributes = AttributesOfStat(stat);
    // The root has no header to keep permissions in.
    if (attributes->isDirectory && attributes->permissions == 0) attributes->permissions = 0777;
    return 0;
  }

  int Read(int file, char *buffer, size_t size, off_t offset) override {
    if (offset >= kMaxFileEnd) return 0;
    ClearKvfsFailure();
    if (kvfs_->Seek(kvfs_, file, INT32(offset), FS_SEEK_SET) < 0) return -KvfsFailureErrno(EINVAL, false);
    size_t done = 0;
    while (done < size) {
      INT32 n = kvfs_->Read(kvfs_, file, buffer + done, UINT32(std::min<size_t>(size - done, INT32_MAX)));
      if (n < 0) return -KvfsFailureErrno(EIO, false);
      if (n == 0) break;
      done += size_t(n);
    }
    return int(done);
  }

  int Write(int file, const char *buffer, size_t size, off_t offset) override {
    if (offset > kMaxFileEnd || off_t(size) > kMaxFileEnd - offset) return -EFBIG;
    ClearKvfsFailure();
    if (kvfs_->Seek(kvfs_, file, INT32(offset), FS_SEEK_SET) < 0) return -KvfsFailureErrno(EINVAL, false);
    INT32 n = kvfs_->Write(kvfs_, file, buffer, UINT32(size));
    if (n >= 0) return n;
    int error = KvfsFailureErrno(EIO, true);
    // The pages written before the failing one stay in the file and count
    // in its size: a short write says how far it came.
    INT32 end = kvfs_->Seek(kvfs_, file, 0, FS_SEEK_END);
    if (end > offset) return int(std::min<off_t>(end - offset, off_t(size)));
    return -error;
  }

  int Truncate(int file, off_t size) override {
    if (size > kMaxFileEnd) return -EFBIG;
    INT32 end = kvfs_->Seek(kvfs_, file, 0, FS_SEEK_END);
    if (end < 0) return -KvfsFailureErrno(EIO, false);
    ClearKvfsFailure();
    if (size < end) return KvfsTruncateHandle(file, UINT32(size)) == 0 ? 0 : -KvfsFailureErrno(EIO, true);
    // kvfs fills a gap before a write with zeros: a write of nothing at the
    // new end makes the file that long.
    char nothing = 0;
    if (size > end && (kvfs_->Seek(kvfs_, file, INT32(size), FS_SEEK_SET) < 0 ||
                       kvfs_->Write(kvfs_, file, &nothing, 0) < 0)) {
      return -KvfsFailureErrno(EIO, true);
    }
    return 0;
  }

  int Flush(int file) override {
    ClearKvfsFailure();
    return KvfsFlushHandle(file) == 0 ? 0 : -KvfsFailureErrno(EIO, true);
  }

  int Close(int file) override {
    ClearKvfsFailure();
    // A close writes what the file still has waiting: its failure is a
    // failed write.
    return kvfs_->Close(kvfs_, file) == 0 ? 0 : -KvfsFailureErrno(EIO, true);
  }

 private:
  int OpenPath(const std::string &path, INT32 flags, int *file) {
    int checked = CheckBoardPath(BoardPath(path), false);
    if (checked != 0) return checked;
    ClearKvfsFailure();
    // The root opens only as a directory; any other object as either.
    INT32 fd = kvfs_->Open(kvfs_, BoardPath(path).c_str(), flags, path == "/" || path.empty() ? FS_MODE_DIR : 0);
    if (fd < 0) return -KvfsFailureErrno(ENOENT, false);
    *file = fd;
    return 0;
  }

  // After a failed create: the name was taken, or the cause kvfs names.
  int ExistsOr(const std::string &path, bool writing) {
    int error = KvfsFailureErrno(EIO, writing);
    VolumeAttributes attributes;
    if (Stat(path, &attributes) == 0) return -EEXIST;
    return -error;
  }

  int Delete(const std::string &path) override {
    ClearKvfsFailure();
    return kvfs_->Delete(kvfs_, BoardPath(path).c_str()) == 0 ? 0 : -KvfsFailureErrno(EIO, false);
  }

  int Move(const std::string &from, const std::string &to) override {
    if (kvfs_->Rename == nullptr) return -RenameUnsupportedErrno();
    ClearKvfsFailure();
    if (kvfs_->Rename(kvfs_, BoardPath(from).c_str(), BoardPath(to).c_str()) == 0) return 0;
    return -KvfsFailureErrno(EIO, true);
  }

  KVFS_DRIVER_PROTOCOL *kvfs_;
};

}  // namespace

std::unique_ptr<BoardVolume> MakeKvfsVolume(KVFS_DRIVER_PROTOCOL *kvfs) { return std::make_unique<KvfsVolume>(kvfs); }

}  // namespace bootsim
