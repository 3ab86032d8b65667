#include "BoardVolume.h"

#include "Board/BoardDirectory.h"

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
