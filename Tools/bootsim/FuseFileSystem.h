// A board volume served through libfuse's high-level API: the operations
// table, the files the host has open and what waits for their close.
// Single-threaded, as the firmware is.
#pragma once

#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <cstdint>
#include <map>
#include <string>

#include "BoardVolume.h"

namespace bootsim {

class FuseFileSystem {
 public:
  explicit FuseFileSystem(BoardVolume *volume) : volume_(volume) {}

  // The table for fuse_new; its private data must be this object.
  static const fuse_operations &Operations();

  // Closes every file the host left open (a mount stopped by a signal)
  // and removes the files that were unlinked while open. 0, or the first
  // failure as a negative errno.
  int CloseAll();

  size_t OpenFiles() const { return files_.size(); }

 private:

  static FuseFileSystem *Self();
  static int GetAttr(const char *path, struct stat *st, fuse_file_info *fi);
  static int ReadDir(const char *path, void *buffer, fuse_fill_dir_t filler, off_t offset, fuse_file_info *fi,
                     fuse_readdir_flags flags);
  static int MakeDirectory(const char *path, mode_t mode);
  static int RemoveDirectory(const char *path);
  static int Unlink(const char *path);
  static int Rename(const char *from, const char *to, unsigned int flags);
  static int Truncate(const char *path, off_t size, fuse_file_info *fi);
  static int Open(const char *path, fuse_file_info *fi);
  static int Create(const char *path, mode_t mode, fuse_file_info *fi);
  static int Read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *fi);
  static int Write(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *fi);
  static int StatFs(const char *path, struct statvfs *st);
  static int Flush(const char *path, fuse_file_info *fi);
  static int Release(const char *path, fuse_file_info *fi);
  static int FSync(const char *path, int datasync, fuse_file_info *fi);
  static int ChangeMode(const char *path, mode_t mode, fuse_file_info *fi);
  static int ChangeOwner(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi);
  static int SetTimes(const char *path, const struct timespec times[2], fuse_file_info *fi);
  static void *Init(fuse_conn_info *connection, fuse_config *config);

  // The volume's descriptor of an open host file, or -1.
  int FileOf(fuse_file_info *fi) const;
  int Keep(int file, fuse_file_info *fi);
  int Attributes(const char *path, fuse_file_info *fi, VolumeAttributes *attributes);
  // The name on the board of a host path: a hidden name's file, else path.
  std::string OnBoard(const char *path) const;
  bool IsHiddenFile(const std::string &boardPath) const;

  BoardVolume *volume_;
  std::map<uint64_t, int> files_;  // host handle -> the volume's descriptor
  uint64_t nextHandle_ = 1;
  // A file unlinked while open keeps working for whoever has it open:
  // libfuse renames it to a hidden name and unlinks that at the last
  // close. The file takes the hidden name on the board; on a device that
  // cannot rename ("mfs:") the hidden name is an alias of the file, which
  // keeps its name on the board until then (hidden name -> board path).
  std::map<std::string, std::string> hidden_;
};

}  // namespace bootsim
