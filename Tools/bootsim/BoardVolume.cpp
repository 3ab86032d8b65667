#include "BoardVolume.h"

#include <cerrno>

#include "Board/BoardDirectory.h"
#include "VolumeErrors.h"

namespace bootsim {

VolumeAttributes AttributesOfStat(const StatRecord &stat) {
  VolumeAttributes attributes;
  attributes.isDirectory = IsDirectoryMode(stat.ulMode);
  attributes.size = attributes.isDirectory ? 0 : stat.ulSize;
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

int BoardVolume::Rename(const std::string &, const std::string &) { return -RenameUnsupportedErrno(); }

std::unique_ptr<BoardVolume> OpenBoardVolume(StorageBoard *board, const std::string &device, std::string *why) {
  if (device == "cfcard:") {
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
