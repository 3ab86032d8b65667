// What a failed firmware call means as an errno, decided in one place for
// every volume operation, so that a user's tool sees "No space left on
// device" or "Input/output error" and never a success for a failure.
#pragma once

#include <string>

namespace bootsim {

// Forgets the last kvfs failure: called before each kvfs call whose
// failure is then explained by KvfsFailureErrno.
void ClearKvfsFailure();

// The errno for the kvfs error number the failed call left (gKvfsErrNo),
// or fallback when that number names no cause a user can act on. For a
// call that writes, a card whose erased blocks are down to kvfs's own
// reserve is full: ENOSPC, unless the number names the caller's mistake.
int KvfsFailureErrno(int fallback, bool writing);

// The errno of a rename the device cannot do (no rename at all, or into
// another directory): EXDEV, so that mv falls back to copying and removing.
int RenameUnsupportedErrno();

// 0 when path (DEVICE:/...) stays within the board's limits for an
// existing name; -ENAMETOOLONG past them (255 characters, names of 99,
// 32 levels on cfcard:). With creating, a name the device cannot hold
// (on cfcard: control characters, " * : < > ? | \, a trailing dot or
// space) is -EINVAL.
int CheckBoardPath(const std::string &path, bool creating);

}  // namespace bootsim
