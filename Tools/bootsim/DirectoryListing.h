// Directory listings on the board, shared by ls and health: the entries of
// one directory sorted by name, without "." and "..".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Protocol/KvfsDriver.h>

namespace bootsim {

struct BoardEntry {
  std::string name;
  bool isDirectory;
  uint32_t size;  // bytes (not shown for a directory)
};

// The type bits of a StatRecord's mode say directory.
bool IsDirectoryMode(UINT32 mode);

// directory/name, with one slash between them.
std::string JoinBoardPath(const std::string &directory, const std::string &name);

// Through the kvfs driver protocol, as BootAgent reaches "cfcard:". The
// directory is listed whole and closed before its entries are opened, so
// that at most one listing handle is open at a time. False when path is not
// a directory.
bool ListKvfsDirectory(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path, std::vector<BoardEntry> *entries);

// One line per object kvfs found damaged on "cfcard:" since the mount (a
// page or header it could not read), naming its kind, ID, directory and
// block; empty when there is none.
std::vector<std::string> KvfsDamageLines();

// Through the file API's directory stream ("ofs1:"). False when the
// directory cannot be opened.
bool ListFileApiDirectory(const std::string &path, std::vector<BoardEntry> *entries);

}  // namespace bootsim
