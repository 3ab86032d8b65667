// One device of a powered-on board ("cfcard:", "ofs1:" or "mfs:") seen as
// a file system with POSIX-like operations, each done by the firmware: the
// kvfs driver protocol for "cfcard:" (as BootAgent reaches it), the file
// API for the others. Paths are device-relative ("/dir/file"); results are
// 0 (or a byte count) on success and a negative errno on failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryListing.h"
#include "StorageBoard.h"

namespace bootsim {

struct VolumeAttributes {
  bool isDirectory = false;
  uint64_t size = 0;
  uint32_t permissions = 0;  // the mode's permission bits as the device reports them
  uint32_t accessed = 0;     // seconds since 1970
  uint32_t modified = 0;
  uint32_t changed = 0;
};

struct VolumeSpace {
  uint64_t blockBytes = 0;  // unit of the counts below
  uint64_t blocks = 0;
  uint64_t freeBlocks = 0;  // what new data may still use
  uint64_t files = 0;       // objects on the device (0: unknown)
  uint32_t nameMax = 0;
};

// Positions and sizes of files on the board are 32-bit signed.
constexpr off_t kMaxFileEnd = 0x7FFFFFFF;

class BoardVolume {
 public:
  virtual ~BoardVolume() = default;

  // "cfcard:", "ofs1:" or "mfs:".
  virtual const char *Device() const = 0;

  virtual int Stat(const std::string &path, VolumeAttributes *attributes) = 0;
  virtual int List(const std::string &path, std::vector<BoardEntry> *entries) = 0;
  virtual int MakeDirectory(const std::string &path) = 0;
  // An empty directory; -ENOTEMPTY otherwise.
  int RemoveDirectory(const std::string &path);
  // A file; -EISDIR for a directory.
  int Remove(const std::string &path);
  // Renames within one directory, replacing a file or an empty directory
  // of the new name (-EEXIST instead with noReplace). A new name in another
  // directory, or a device that cannot rename, is -EXDEV, so that mv copies.
  int Rename(const std::string &from, const std::string &to, bool noReplace);
  virtual int Space(VolumeSpace *space) = 0;

  // Open files: *file is the device's own descriptor.
  virtual int Open(const std::string &path, bool write, int *file) = 0;
  // A new, empty file; -EEXIST when the name is taken.
  virtual int Create(const std::string &path, int *file) = 0;
  virtual int StatOpen(int file, VolumeAttributes *attributes) = 0;
  virtual int Read(int file, char *buffer, size_t size, off_t offset) = 0;
  virtual int Write(int file, const char *buffer, size_t size, off_t offset) = 0;
  virtual int Truncate(int file, off_t size) = 0;
  virtual int Flush(int file) = 0;
  virtual int Close(int file) = 0;

  // The device prefix joined to a device-relative path.
  std::string BoardPath(const std::string &path) const { return std::string(Device()) + (path.empty() ? "/" : path); }

 protected:
  // Deletes the file or empty directory at path.
  virtual int Delete(const std::string &path) = 0;
  // The device's own rename of from to to, in one directory; to is free or
  // a file, and from is not to.
  virtual int Move(const std::string &from, const std::string &to) = 0;
};

// The attributes a stat record of the file API or kvfs holds.
VolumeAttributes AttributesOfStat(const StatRecord &stat);

std::unique_ptr<BoardVolume> MakeKvfsVolume(KVFS_DRIVER_PROTOCOL *kvfs);
// hostFolder: the folder behind the device, for its free space ("" for none).
std::unique_ptr<BoardVolume> MakeFileApiVolume(const char *device, const std::string &hostFolder);

// The volume of device on board (whose storage drivers are loaded); NULL
// when the device is not one of the three or is not available (a card
// that did not mount), with *why set.
std::unique_ptr<BoardVolume> OpenBoardVolume(StorageBoard *board, const std::string &device, std::string *why);

}  // namespace bootsim
