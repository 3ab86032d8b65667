// "ofs1:" and "mfs:" as volumes: every operation through the firmware's
// file API (the tffs side: the I/O system and its devices). The file API
// tells no cause of a failure, so a missing name is told apart by a stat
// and anything else is an I/O error.
#include "BoardVolume.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include <Library/FileAccessLib.h>

#include "VolumeErrors.h"

namespace bootsim {
namespace {

constexpr size_t mChunk = 64 * 1024;

class FileApiVolume : public BoardVolume {
 public:
  FileApiVolume(const char *device, std::string hostFolder) : device_(device), hostFolder_(std::move(hostFolder)) {}

  const char *Device() const override { return device_; }

  int Stat(const std::string &path, VolumeAttributes *attributes) override {
    int checked = CheckBoardPath(BoardPath(path), false);
    if (checked != 0) return checked;
    StatRecord stat{};
    if (FileStat(BoardPath(path).c_str(), &stat) < 0) return -ENOENT;
    *attributes = AttributesOfStat(stat);
    return 0;
  }

  int List(const std::string &path, std::vector<BoardEntry> *entries) override {
    VolumeAttributes attributes;
    int result = Stat(path, &attributes);
    if (result != 0) return result;
    if (!attributes.isDirectory) return -ENOTDIR;
    return ListFileApiDirectory(BoardPath(path), entries) ? 0 : -EIO;
  }

  int MakeDirectory(const std::string &path) override {
    int checked = CheckBoardPath(BoardPath(path), true);
    if (checked != 0) return checked;
    VolumeAttributes attributes;
    if (Stat(path, &attributes) == 0) return -EEXIST;
    INT32 kind = FS_KIND_TFFS;
    INT32 fd = FileOpen(&kind, BoardPath(path).c_str(), FS_O_RDWR | FS_O_CREAT, FS_MODE_DIR);
    if (fd < 0) return -EPERM;  // "mfs:" is flat: it makes no directories
    FileClose(kind, fd);
    return 0;
  }

  int Space(VolumeSpace *space) override {
    space->nameMax = 99;
    // "ofs1:" is a folder of this host: its room is the host's.
    struct statvfs host {};
    if (hostFolder_.empty() || ::statvfs(hostFolder_.c_str(), &host) != 0) return 0;
    space->blockBytes = host.f_frsize;
    space->blocks = host.f_blocks;
    space->freeBlocks = host.f_bavail;
    return 0;
  }

  int Open(const std::string &path, bool write, int *file) override {
    int checked = CheckBoardPath(BoardPath(path), false);
    if (checked != 0) return checked;
    INT32 kind = FS_KIND_TFFS;
    INT32 fd = FileOpen(&kind, BoardPath(path).c_str(), write ? FS_O_RDWR : FS_O_RDONLY, 0);
    if (fd < 0) return ExistsOr(path, EIO, -ENOENT);
    *file = fd;
    paths_[fd] = path;
    return 0;
  }

  int Create(const std::string &path, int *file) override {
    int checked = CheckBoardPath(BoardPath(path), true);
    if (checked != 0) return checked;
    VolumeAttributes attributes;
    if (Stat(path, &attributes) == 0) return -EEXIST;
    INT32 fd = FileCreate(FS_KIND_TFFS, BoardPath(path).c_str(), FS_O_RDWR);
    if (fd < 0) return -EIO;
    *file = fd;
    paths_[fd] = path;
    return 0;
  }

  int StatOpen(int file, VolumeAttributes *attributes) override {
    StatRecord stat{};
    if (FileStatFd(file, &stat) < 0) return -EIO;
    *attributes = AttributesOfStat(stat);
    return 0;
  }

  int Read(int file, char *buffer, size_t size, off_t offset) override {
    if (offset >= kMaxFileEnd) return 0;
    if (FileSeek(FS_KIND_TFFS, file, INT32(offset), FS_SEEK_SET) < 0) return -EINVAL;
    size_t done = 0;
    while (done < size) {
      INT32 n = FileRead(FS_KIND_TFFS, file, buffer + done, UINT32(size - done));
      if (n < 0) return -EIO;
      if (n == 0) break;
      done += size_t(n);
    }
    return int(done);
  }

  int Write(int file, const char *buffer, size_t size, off_t offset) override {
    if (offset > kMaxFileEnd || off_t(size) > kMaxFileEnd - offset) return -EFBIG;
    // A device may not fill a gap before the write: the zeros go first.
    off_t end = 0;
    int sized = SizeOf(file, &end);
    if (sized != 0) return sized;
    if (offset > end) {
      int filled = WriteZeros(file, end, offset);
      if (filled != 0) return filled;
    }
    if (FileSeek(FS_KIND_TFFS, file, INT32(offset), FS_SEEK_SET) < 0) return -EINVAL;
    INT32 n = FileWrite(FS_KIND_TFFS, file, buffer, UINT32(size));
    return n < 0 ? -EIO : n;
  }

  int Truncate(int file, off_t size) override {
    if (size > kMaxFileEnd) return -EFBIG;
    off_t end = 0;
    int sized = SizeOf(file, &end);
    if (sized != 0) return sized;
    if (size > end) return WriteZeros(file, end, size);
    if (size == end) return 0;
    return Shorten(file, size);
  }

  int Flush(int) override { return 0; }  // the devices keep nothing back

  int Close(int file) override {
    paths_.erase(file);
    return FileClose(FS_KIND_TFFS, file) < 0 ? -EIO : 0;
  }

 private:
  int Delete(const std::string &path) override { return FileDelete(BoardPath(path).c_str()) >= 0 ? 0 : -EIO; }

  // "mfs:" cannot rename; "ofs1:" renames within a folder.
  int Move(const std::string &from, const std::string &to) override {
    if (std::strcmp(device_, "mfs:") == 0) return -RenameUnsupportedErrno();
    return FileRename(BoardPath(from).c_str(), BoardPath(to).c_str()) == 0 ? 0 : -EIO;
  }

  int ExistsOr(const std::string &path, int error, int missing) {
    VolumeAttributes attributes;
    return Stat(path, &attributes) == 0 ? -error : missing;
  }

  int SizeOf(int file, off_t *size) {
    INT32 end = FileSeek(FS_KIND_TFFS, file, 0, FS_SEEK_END);
    if (end < 0) return -EIO;
    *size = end;
    return 0;
  }

  int WriteZeros(int file, off_t from, off_t to) {
    std::vector<char> zeros(mChunk, 0);
    if (FileSeek(FS_KIND_TFFS, file, INT32(from), FS_SEEK_SET) < 0) return -EIO;
    for (off_t at = from; at < to;) {
      UINT32 n = UINT32(std::min<off_t>(to - at, off_t(mChunk)));
      if (FileWrite(FS_KIND_TFFS, file, zeros.data(), n) != INT32(n)) return -EIO;
      at += n;
    }
    return 0;
  }

  // The file API truncates only to nothing: the bytes that stay are read,
  // the file emptied through a second open with truncate, and written back.
  int Shorten(int file, off_t size) {
    auto path = paths_.find(file);
    if (path == paths_.end()) return -EBADF;
    std::vector<char> kept(static_cast<size_t>(size));
    if (size > 0 && Read(file, kept.data(), kept.size(), 0) != int(size)) return -EIO;
    INT32 kind = FS_KIND_TFFS;
    INT32 emptied = FileOpen(&kind, BoardPath(path->second).c_str(), FS_O_RDWR | FS_O_TRUNC, 0);
    if (emptied < 0) return -EIO;
    FileClose(kind, emptied);
    return kept.empty() || Write(file, kept.data(), kept.size(), 0) == int(size) ? 0 : -EIO;
  }

  const char *device_;
  std::string hostFolder_;
  std::map<int, std::string> paths_;  // of the open files
};

}  // namespace

std::unique_ptr<BoardVolume> MakeFileApiVolume(const char *device, const std::string &hostFolder) {
  return std::make_unique<FileApiVolume>(device, hostFolder);
}

}  // namespace bootsim
