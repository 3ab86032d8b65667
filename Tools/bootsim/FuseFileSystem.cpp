/*
 * Answers libfuse's high-level callbacks by turning each into a call on a BoardVolume. The
 * callbacks are static and find this object through the private data of the current FUSE context,
 * so fuse_new must be given this object. Open and Create give the host a fresh handle that files_
 * maps to the volume's descriptor; reads, writes, flushes and truncates go through that map, and
 * Release drops the entry and closes the descriptor. Files unlinked while open are tracked in
 * hidden_ from Rename until Unlink of their hidden name, and CloseAll settles both maps when a
 * mount ends without those calls.
 */
#include "FuseFileSystem.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "VolumeErrors.h"

namespace bootsim {
namespace {

// The kernel keeps names and attributes this long: the mount is the only
// way to the board while it runs, so nothing changes behind its back.
constexpr double mCacheSeconds = 1.0;
// Largest write the kernel sends in one request.
constexpr unsigned mMaxWrite = 1u << 20;

// Board stamps are whole seconds; the nanosecond part is always zero.
timespec Seconds(uint32_t seconds) { return timespec{time_t(seconds), 0}; }

}  // namespace

// Only meaningful inside a callback: the context's private_data is the object given to fuse_new,
// kept there by Init.
FuseFileSystem *FuseFileSystem::Self() { return static_cast<FuseFileSystem *>(fuse_get_context()->private_data); }

const fuse_operations &FuseFileSystem::Operations() {
  // Built once, on first use; every member not set here stays null.
  static const fuse_operations operations = [] {
    fuse_operations o{};
    o.getattr = GetAttr;
    o.readdir = ReadDir;
    o.mkdir = MakeDirectory;
    o.rmdir = RemoveDirectory;
    o.unlink = Unlink;
    o.rename = Rename;
    o.truncate = Truncate;
    o.open = Open;
    o.create = Create;
    o.read = Read;
    o.write = Write;
    o.statfs = StatFs;
    o.flush = Flush;
    o.release = Release;
    o.fsync = FSync;
    o.chmod = ChangeMode;
    o.chown = ChangeOwner;
    o.utimens = SetTimes;
    o.init = Init;
    return o;
  }();
  return operations;
}

void *FuseFileSystem::Init(fuse_conn_info *connection, fuse_config *config) {
  // Every read and write reaches the card: no page cache in between, so
  // what an exerciser verifies is what kvfs stored.
  config->direct_io = 1;
  config->kernel_cache = 0;
  // An open file that is unlinked is renamed to a hidden name (hidden_).
  config->hard_remove = 0;
  config->entry_timeout = mCacheSeconds;
  config->attr_timeout = mCacheSeconds;
  config->negative_timeout = 0;
  // Only raises the limit; a larger value the kernel offered is kept.
  if (connection->max_write < mMaxWrite) connection->max_write = mMaxWrite;
  // What init returns becomes the private_data of every later callback, so the object given to
  // fuse_new is passed on unchanged.
  return fuse_get_context()->private_data;
}

int FuseFileSystem::FileOf(fuse_file_info *fi) const {
  // A null fi or an unknown handle gives -1: path-based callers then go by the path, handle-only
  // callers answer -EBADF.
  if (fi == nullptr) return -1;
  auto it = files_.find(fi->fh);
  return it == files_.end() ? -1 : it->second;
}

int FuseFileSystem::Keep(int file, fuse_file_info *fi) {
  // Each open gets a new number from a counter that only grows, so a released handle is not
  // reissued.
  fi->fh = nextHandle_++;
  files_[fi->fh] = file;
  return 0;
}

std::string FuseFileSystem::OnBoard(const char *path) const {
  auto it = hidden_.find(path);
  return it == hidden_.end() ? std::string(path) : it->second;
}

bool FuseFileSystem::IsHiddenFile(const std::string &boardPath) const {
  // Linear scan over the values: true when boardPath is where an unlinked-while-open file now
  // lives, either its hidden name after a board rename or its original name kept as an alias.
  for (const auto &entry : hidden_) {
    if (entry.second == boardPath) return true;
  }
  return false;
}

int FuseFileSystem::Attributes(const char *path, fuse_file_info *fi, VolumeAttributes *attributes) {
  int file = FileOf(fi);
  if (file >= 0) return volume_->StatOpen(file, attributes);
  // An aliased original name looks absent, so it seems free; the hidden name itself is a key of
  // hidden_ and still resolves through OnBoard.
  if (path == nullptr || (hidden_.count(path) == 0 && IsHiddenFile(path))) return -ENOENT;
  return volume_->Stat(OnBoard(path), attributes);
}

int FuseFileSystem::GetAttr(const char *path, struct stat *st, fuse_file_info *fi) {
  VolumeAttributes attributes;
  int result = Self()->Attributes(path, fi, &attributes);
  if (result != 0) return result;
  std::memset(st, 0, sizeof(*st));
  st->st_mode = (attributes.isDirectory ? S_IFDIR : S_IFREG) | attributes.permissions;
  st->st_nlink = attributes.isDirectory ? 2 : 1;
  // Every entry is owned by the user running the mount, which ChangeOwner relies on.
  st->st_uid = getuid();
  st->st_gid = getgid();
  st->st_size = off_t(attributes.size);
  // st_blocks counts 512-byte units: a size of 1000 gives (1000 + 511) / 512 = 2.
  st->st_blocks = blkcnt_t((attributes.size + 511) / 512);
  st->st_atim = Seconds(attributes.accessed);
  st->st_mtim = Seconds(attributes.modified);
  st->st_ctim = Seconds(attributes.changed);
  return 0;
}

int FuseFileSystem::ReadDir(const char *path, void *buffer, fuse_fill_dir_t filler, off_t, fuse_file_info *,
                            fuse_readdir_flags) {
  FuseFileSystem *self = Self();
  std::vector<BoardEntry> entries;
  // The whole directory is listed in one pass; the offset is ignored and filler always gets offset
  // 0.
  int result = self->volume_->List(path, &entries);
  if (result != 0) return result;
  filler(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
  filler(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
  std::string directory = path;
  for (const BoardEntry &entry : entries) {
    // Board names held by unlinked-while-open files are left out, whether they are hidden names or
    // aliased originals.
    if (self->IsHiddenFile(JoinBoardPath(directory, entry.name))) continue;
    // A nonzero filler result means libfuse's buffer is full; the listing stops there and still
    // succeeds.
    if (filler(buffer, entry.name.c_str(), nullptr, 0, fuse_fill_dir_flags(0)) != 0) break;
  }
  return 0;
}

int FuseFileSystem::MakeDirectory(const char *path, mode_t) { return Self()->volume_->MakeDirectory(path); }

int FuseFileSystem::RemoveDirectory(const char *path) { return Self()->volume_->RemoveDirectory(path); }

int FuseFileSystem::Unlink(const char *path) {
  FuseFileSystem *self = Self();
  auto alias = self->hidden_.find(path);
  if (alias == self->hidden_.end()) {
    // An aliased original name looks absent here as in Attributes.
    if (self->IsHiddenFile(path)) return -ENOENT;
    return self->volume_->Remove(path);
  }
  // The last close of a file unlinked while open: now it goes.
  std::string boardPath = alias->second;
  // The entry goes first: whatever the remove returns, the hidden name is no longer tracked.
  self->hidden_.erase(alias);
  return self->volume_->Remove(boardPath);
}

int FuseFileSystem::Rename(const char *from, const char *to, unsigned int flags) {
  FuseFileSystem *self = Self();
  // Swapping two names is refused.
  if ((flags & RENAME_EXCHANGE) != 0) return -EINVAL;
  std::string target = to;
  // Hiding means libfuse is moving an open file aside to a .fuse_hidden name, since hard_remove is
  // 0; renaming a name already tracked is not hiding.
  bool hiding = target.find("/.fuse_hidden") != std::string::npos && self->hidden_.count(from) == 0;
  if (!hiding) {
    // A tracked hidden name can be neither renamed nor overwritten by an ordinary rename.
    if (self->hidden_.count(from) != 0 || self->hidden_.count(to) != 0) return -EBUSY;
    return self->volume_->Rename(self->OnBoard(from), self->OnBoard(to), (flags & RENAME_NOREPLACE) != 0);
  }
  // A file unlinked while open: renamed on the board where the device can,
  // so that its name is free at once; else it keeps its name as an alias.
  int result = self->volume_->Rename(from, target, true);
  if (result == 0) {
    // Renamed on the board: the hidden name maps to itself, e.g. '/a/.fuse_hidden1' ->
    // '/a/.fuse_hidden1'.
    self->hidden_[target] = target;
    return 0;
  }
  // Any failure other than the volume lacking rename is returned as it is.
  if (result != -RenameUnsupportedErrno()) return result;
  // Alias: the hidden name points at the unchanged board name, which Attributes, Open, ReadDir and
  // Create then treat as taken or absent.
  self->hidden_[target] = from;
  return 0;
}

int FuseFileSystem::Truncate(const char *path, off_t size, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  int file = self->FileOf(fi);
  if (file >= 0) return self->volume_->Truncate(file, size);
  if (path == nullptr) return -ENOENT;
  // With no open handle the file is opened for writing, truncated and closed again.
  int result = self->volume_->Open(self->OnBoard(path), true, &file);
  if (result != 0) return result;
  result = self->volume_->Truncate(file, size);
  int closed = self->volume_->Close(file);
  // A truncate error wins over a close error.
  return result != 0 ? result : closed;
}

int FuseFileSystem::Open(const char *path, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  if (self->hidden_.count(path) == 0 && self->IsHiddenFile(path)) return -ENOENT;
  int file = -1;
  // Write-only and read-write both open the board file for writing.
  bool write = (fi->flags & O_ACCMODE) != O_RDONLY;
  int result = self->volume_->Open(self->OnBoard(path), write, &file);
  if (result != 0) return result;
  VolumeAttributes attributes;
  // Directories open on the volume but are refused as files; if the stat fails, the open goes on.
  if (self->volume_->StatOpen(file, &attributes) == 0 && attributes.isDirectory) {
    self->volume_->Close(file);
    return -EISDIR;
  }
  if (write && (fi->flags & O_TRUNC) != 0) {
    result = self->volume_->Truncate(file, 0);
    // On failure the descriptor is closed so that no handle is kept for it.
    if (result != 0) {
      self->volume_->Close(file);
      return result;
    }
  }
  return self->Keep(file, fi);
}

int FuseFileSystem::Create(const char *path, mode_t, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  // A file unlinked while open still has this name on the board.
  if (self->IsHiddenFile(path)) return -EBUSY;
  int file = -1;
  // The mode is ignored; the new file gets whatever permissions the volume reports.
  int result = self->volume_->Create(path, &file);
  if (result != 0) return result;
  return self->Keep(file, fi);
}

int FuseFileSystem::Read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  int file = self->FileOf(fi);
  // The volume's result is returned as it is: a byte count or a negative errno.
  return file < 0 ? -EBADF : self->volume_->Read(file, buffer, size, offset);
}

int FuseFileSystem::Write(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  int file = self->FileOf(fi);
  return file < 0 ? -EBADF : self->volume_->Write(file, buffer, size, offset);
}

int FuseFileSystem::StatFs(const char *, struct statvfs *st) {
  VolumeSpace space;
  int result = Self()->volume_->Space(&space);
  if (result != 0) return result;
  std::memset(st, 0, sizeof(*st));
  // Fragment and block size are one unit, and free equals available, with nothing reserved.
  st->f_bsize = st->f_frsize = space.blockBytes;
  st->f_blocks = space.blocks;
  st->f_bfree = st->f_bavail = space.freeBlocks;
  if (space.files != 0) {
    // Inodes are estimated as existing objects plus one per free block, since each object starts
    // in a block of its own: 10 objects and 90 free blocks give f_files 100 and f_ffree 90; a
    // count of 0 leaves both zero.
    st->f_files = space.files + space.freeBlocks;
    st->f_ffree = st->f_favail = space.freeBlocks;
  }
  st->f_namemax = space.nameMax;
  return 0;
}

int FuseFileSystem::Flush(const char *, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  int file = self->FileOf(fi);
  if (file < 0) return -EBADF;
  // Only files open for writing have anything waiting.
  return (fi->flags & O_ACCMODE) == O_RDONLY ? 0 : self->volume_->Flush(file);
}

// Both sync flavors flush the same way; the datasync flag is ignored.
int FuseFileSystem::FSync(const char *path, int, fuse_file_info *fi) { return Flush(path, fi); }

int FuseFileSystem::Release(const char *, fuse_file_info *fi) {
  FuseFileSystem *self = Self();
  auto it = self->files_.find(fi->fh);
  if (it == self->files_.end()) return -EBADF;
  int file = it->second;
  // Erased before the close, so the handle is gone even when the close fails and its error is
  // returned.
  self->files_.erase(it);
  return self->volume_->Close(file);
}

int FuseFileSystem::ChangeMode(const char *path, mode_t mode, fuse_file_info *fi) {
  // The board keeps no permissions: a mode that changes none is fine.
  VolumeAttributes attributes;
  int result = Self()->Attributes(path, fi, &attributes);
  if (result != 0) return result;
  // Only the permission bits are compared: chmod 0644 on a file reported as 0644 succeeds, 0600
  // gives -EPERM.
  return (mode & 07777) == attributes.permissions ? 0 : -EPERM;
}

int FuseFileSystem::ChangeOwner(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi) {
  VolumeAttributes attributes;
  int result = Self()->Attributes(path, fi, &attributes);
  if (result != 0) return result;
  // -1 means leave unchanged, as in chown(2); any owner or group but the mount user's own, as
  // GetAttr reports them, is refused.
  bool sameOwner = uid == uid_t(-1) || uid == getuid();
  bool sameGroup = gid == gid_t(-1) || gid == getgid();
  return sameOwner && sameGroup ? 0 : -EPERM;
}

int FuseFileSystem::SetTimes(const char *path, const struct timespec times[2], fuse_file_info *fi) {
  // The board's clock stamps every change; a time of the host's own
  // choosing cannot be stored, "now" is what the board does anyway.
  VolumeAttributes attributes;
  int result = Self()->Attributes(path, fi, &attributes);
  if (result != 0) return result;
  // A null times means both set to now, which is accepted.
  for (int i = 0; i < 2 && times != nullptr; i++) {
    // Only UTIME_NOW and UTIME_OMIT pass; any explicit time gives -EPERM.
    if (times[i].tv_nsec != UTIME_NOW && times[i].tv_nsec != UTIME_OMIT) return -EPERM;
  }
  return 0;
}

int FuseFileSystem::CloseAll() {
  int first = 0;
  for (const auto &entry : files_) {
    int result = volume_->Close(entry.second);
    // Every descriptor is closed even after a failure; only the first nonzero result is kept.
    if (first == 0) first = result;
  }
  files_.clear();
  for (const auto &entry : hidden_) {
    // After the closes, each tracked file is removed under its board name: the hidden name or the
    // aliased original.
    int result = volume_->Remove(entry.second);
    if (first == 0) first = result;
  }
  hidden_.clear();
  return first;
}

}  // namespace bootsim
