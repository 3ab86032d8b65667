/*
 * Lists board directories in two ways: through the kvfs driver protocol or through the file API.
 * Both fill a BoardEntry vector without "." and ".." and sort it by name. KvfsDamageLines turns
 * the damaged objects that kvfs reports for "cfcard:" into readable lines.
 */
#include "DirectoryListing.h"

#include <algorithm>

#include <fmt/format.h>

#include <Library/FileAccessLib.h>
#include <Library/KvfsLib.h>

namespace bootsim {
namespace {

bool IsDotEntry(const std::string &name) { return name == "." || name == ".."; }

void SortByName(std::vector<BoardEntry> *entries) {
  std::sort(entries->begin(), entries->end(),
            [](const BoardEntry &a, const BoardEntry &b) { return a.name < b.name; });
}

}  // namespace

// Compares the eight mode bits from bit 12 upward with those of FS_MODE_DIR.
bool IsDirectoryMode(UINT32 mode) { return ((mode >> 12) & 0xFF) == (FS_MODE_DIR >> 12); }

// The directory must not be empty. For example, "/" and "a" give "/a", and "/d" and "a" give
// "/d/a".
std::string JoinBoardPath(const std::string &directory, const std::string &name) {
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool ListKvfsDirectory(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path, std::vector<BoardEntry> *entries) {
  entries->clear();
  INT32 fd = kvfs->Open(kvfs, path.c_str(), FS_O_RDWR, FS_MODE_DIR);
  StatRecord stat{};
  FileInfoRecord info{};
  // Fails, closing any descriptor it opened, unless the path opens and stats as a directory;
  // entries is then left empty.
  if (fd < 0 || kvfs->Fstat(kvfs, fd, &info, &stat) < 0 || !IsDirectoryMode(stat.ulMode)) {
    if (fd >= 0) kvfs->Close(kvfs, fd);
    return false;
  }
  CHAR8 name[104] = {};
  // The first ReadDir passes 0 and later calls pass 1; listing stops at the first nonzero result,
  // and sizes come from the same info record.
  for (INT32 r = kvfs->ReadDir(kvfs, fd, name, 0, &info); r == 0; r = kvfs->ReadDir(kvfs, fd, name, 1, &info)) {
    if (!IsDotEntry(name)) entries->push_back({name, false, info.ulFileSize});
  }
  kvfs->Close(kvfs, fd);
  // A second pass opens each child to learn whether it is a directory; a child that will not open
  // stays marked as a file.
  for (BoardEntry &entry : *entries) {
    INT32 childFd = kvfs->Open(kvfs, JoinBoardPath(path, entry.name).c_str(), FS_O_RDONLY, 0);
    if (childFd < 0) continue;
    StatRecord childStat{};
    FileInfoRecord childInfo{};
    entry.isDirectory = kvfs->Fstat(kvfs, childFd, &childInfo, &childStat) >= 0 && IsDirectoryMode(childStat.ulMode);
    kvfs->Close(kvfs, childFd);
  }
  SortByName(entries);
  return true;
}

std::vector<std::string> KvfsDamageLines() {
  std::vector<std::string> lines;
  KVFS_DAMAGED_OBJECT objects[16];
  UINT32 count = 0;
  // At most 16 objects are fetched; a failed query gives no lines at all.
  if (KvfsGetDamagedObjects("cfcard:", objects, 16, &count) != EFI_SUCCESS) return lines;
  static const char *const kKinds[] = {"directory", "file", "file data block", "bad block table"};
  for (UINT32 i = 0; i < count && i < 16; i++) {
    const KVFS_DAMAGED_OBJECT &o = objects[i];
    // Types above 3 name only the block, type 2 (a data block) names its file, and types 0, 1 and
    // 3 name their directory.
    if (o.ulType > 3) {
      lines.push_back(fmt::format("cfcard: block {} is damaged", o.ulBlock));
    } else if (o.ulType == 2) {
      lines.push_back(fmt::format("cfcard: {} {} of file {} (block {}) is damaged", kKinds[o.ulType], o.ulObjectID,
                                  o.ulFatherID, o.ulBlock));
    } else {
      lines.push_back(fmt::format("cfcard: {} {} in directory {} (block {}) is damaged", kKinds[o.ulType],
                                  o.ulObjectID, o.ulFatherID, o.ulBlock));
    }
  }
  // Objects beyond the first 16 are summed into one line, such as 20 giving "4 more damaged
  // objects".
  if (count > 16) lines.push_back(fmt::format("cfcard: {} more damaged objects", count - 16));
  return lines;
}

bool ListFileApiDirectory(const std::string &path, std::vector<BoardEntry> *entries) {
  entries->clear();
  DirStream *stream = nullptr;
  if (DirOpen(path.c_str(), &stream) != 0) return false;
  CHAR8 name[DIR_STREAM_NAME_SIZE + 1] = {};
  while (DirRead(stream, name) == 0) {
    if (IsDotEntry(name)) continue;
    StatRecord stat{};
    FileStat(JoinBoardPath(path, name).c_str(), &stat);
    entries->push_back({name, IsDirectoryMode(stat.ulMode), stat.ulSize});
  }
  DirClose(stream);
  SortByName(entries);
  return true;
}

}  // namespace bootsim
