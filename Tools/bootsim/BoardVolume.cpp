/*
 * Builds volume operations from a backend's primitives (Stat, List, Delete, Move, CheckBoardPath).
 * RemoveDirectory, Remove and Rename check existence and type first, returning negative errno
 * values, before they call a primitive. OpenBoardVolume picks the backend by device name.
 */
#include "BoardVolume.h"

#include <strings.h>

#include <cerrno>

#include "Board/BoardDirectory.h"
#include "VolumeErrors.h"

namespace bootsim {

VolumeAttributes AttributesOfStat(const StatRecord &stat) {
  VolumeAttributes attributes;
  attributes.isDirectory = IsDirectoryMode(stat.ulMode);
  // Directories report size 0 whatever the record holds.
  attributes.size = attributes.isDirectory ? 0 : stat.ulSize;
  // Keeps the low nine bits of the mode, 0x1FF being 0777.
  attributes.permissions = stat.ulMode & 0x1FF;
  attributes.accessed = stat.ulAccessTime;
  attributes.modified = stat.ulModifyTime;
  attributes.changed = stat.ulChangeTime;
  return attributes;
}

int BoardVolume::RemoveDirectory(const std::string &path) {
  std::vector<BoardEntry> entries;
  int listed = List(path, &entries);
  if (listed != 0) return listed;
  // Only an empty directory is deleted.
  if (!entries.empty()) return -ENOTEMPTY;
  return Delete(path);
}

int BoardVolume::Remove(const std::string &path) {
  VolumeAttributes attributes;
  int result = Stat(path, &attributes);
  if (result != 0) return result;
  if (attributes.isDirectory) return -EISDIR;
  return Delete(path);
}

namespace {

std::string DirectoryOf(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

}  // namespace

int BoardVolume::Rename(const std::string &from, const std::string &to, bool noReplace) {
  VolumeAttributes source;
  int result = Stat(from, &source);
  if (result != 0) return result;
  // Renames stay within one directory; a move across directories gets the backend's unsupported
  // errno.
  if (DirectoryOf(from) != DirectoryOf(to)) return -RenameUnsupportedErrno();
  // The new name is checked before anything on the board changes.
  int checked = CheckBoardPath(BoardPath(to), true);
  if (checked != 0) return checked;
  // The same name in another case is the same object on the card, whose
  // stored case the rename changes.
  if (strcasecmp(from.c_str(), to.c_str()) == 0) return from == to ? 0 : Move(from, to);
  VolumeAttributes target;
  int found = Stat(to, &target);
  if (found == -ENOENT) return Move(from, to);
  if (found != 0) return found;
  if (noReplace) return -EEXIST;
  // A directory and a file never replace each other, in either direction.
  if (target.isDirectory && !source.isDirectory) return -EISDIR;
  if (!target.isDirectory && source.isDirectory) return -ENOTDIR;
  if (target.isDirectory) {
    // An empty directory of the new name is replaced: nothing is lost if
    // the move then fails.
    result = RemoveDirectory(to);
    if (result != 0) return result;
  }
  return Move(from, to);
}

std::unique_ptr<BoardVolume> OpenBoardVolume(StorageBoard *board, const std::string &device, std::string *why) {
  if (device == "cfcard:") {
    // Fails with *why set when the board offers no kvfs.
    if (board->Kvfs() == nullptr) {
      *why = "cfcard: is not available on this board";
      return nullptr;
    }
    return MakeKvfsVolume(board->Kvfs());
  }
  if (device == "ofs1:") {
    return MakeFileApiVolume("ofs1:", sim::BoardFilePath(board->Board().Directory(), sim::kOfs1Folder));
  }
  if (device == "mfs:") return MakeFileApiVolume("mfs:", "");
  *why = "'" + device + "' is not cfcard:, ofs1: or mfs:";
  return nullptr;
}

}  // namespace bootsim
