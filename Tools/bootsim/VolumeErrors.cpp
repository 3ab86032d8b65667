#include "VolumeErrors.h"

#include <cerrno>
#include <cstdint>

#include <Library/KvfsLib.h>

#include "BoardNames.h"

namespace bootsim {
namespace {

// kvfs's error numbers that name a cause (kvfs's own error table).
struct KvfsCause {
  uint32_t number;
  int error;
};

constexpr KvfsCause mKvfsCauses[] = {
    {0x8000800Bu, ENAMETOOLONG},  // path too long
    {0x80008067u, ENFILE},        // no free object record
    {0x8000806Au, EINVAL},        // the path cannot be regulated
    {0x8000806Cu, EACCES},        // read-only object, or an exclusive open
    {0x8000806Du, EMFILE},        // no free handle (or a bad one)
    {0x80008070u, EIO},           // the object is corrupt
    {0x80008075u, EINVAL},        // path syntax
    {0x80008076u, ENOMEM},
    {0x80008079u, ENOENT},        // a directory on the way is missing
    {0x8000807Au, EEXIST},
    {0x8000807Bu, ENOSPC},        // no erased block
    {0x8000807Du, EISDIR},        // write to a directory
    {0x80008082u, EBUSY},         // delete of an open object
    {0x80008083u, ENOTEMPTY},
    {0x80008085u, EIO},           // directory header unreadable
    {0x80008086u, ENOMEM},        // no free page buffer
    {0x80008089u, EIO},           // NAND read failed
    {0x8000808Au, EIO},           // NAND write failed
    {0x8000808Cu, EIO},           // a recovery could not read the block
    {0x8000808Fu, EIO},           // erase failed
    {0x80008091u, EXDEV},         // rename into another directory
};

bool CardIsFull() {
  KVFS_HEALTH_REPORT report;
  if (KvfsGetHealthReport("cfcard:", &report) != EFI_SUCCESS) return false;
  return report.ulErasedBlocks <= report.ulReservedBlocks;
}

}  // namespace

void ClearKvfsFailure() { gKvfsErrNo = 0; }

int KvfsFailureErrno(int fallback, bool writing) {
  int error = fallback;
  for (const KvfsCause &cause : mKvfsCauses) {
    if (uint32_t(gKvfsErrNo) == cause.number) error = cause.error;
  }
  // A step that found no room may leave any number behind; a named
  // mistake of the caller stays what it is.
  bool callerMistake = error == ENOENT || error == EEXIST || error == ENOTEMPTY || error == EISDIR ||
                       error == EACCES || error == EINVAL || error == ENAMETOOLONG || error == EBUSY ||
                       error == EXDEV;
  if (writing && !callerMistake && CardIsFull()) return ENOSPC;
  return error;
}

int RenameUnsupportedErrno() { return EXDEV; }

int CheckBoardPath(const std::string &path, bool creating) {
  if (path.size() > kBoardPathMax) return -ENAMETOOLONG;
  bool card = path.compare(0, 7, "cfcard:") == 0;
  size_t root = path.find(":/");
  size_t depth = 0;
  for (size_t start = root == std::string::npos ? 0 : root + 2; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Every device lists names of at most this many characters.
    if (end - start > kCardNameMax) return -ENAMETOOLONG;
    if (end > start) depth++;
    start = end + 1;
  }
  if (card && depth > kCardDepthMax) return -ENAMETOOLONG;
  if (creating && card && !CheckNewBoardPath(path).empty()) return -EINVAL;
  return 0;
}

}  // namespace bootsim
