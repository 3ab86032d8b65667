// The names a board can hold, checked before anything is written: a name
// the firmware would cut, change or refuse halfway is refused up front with
// the rule it breaks.
#pragma once

#include <string>

namespace bootsim {

// Characters of a complete path ("cfcard:/a/b"): the I/O system's limit.
constexpr size_t kBoardPathMax = 255;
// Characters of one cfcard: name: the file API lists no longer names.
constexpr size_t kCardNameMax = 99;
// Levels below the root of cfcard:.
constexpr size_t kCardDepthMax = 32;
// Characters of a package path the boot record can name.
constexpr size_t kRecordPathMax = 63;

// put writes a file under this name in the target's directory and renames
// it to the target once it is whole. One name serves a whole board (it
// serves one command at a time); it does not end in ".cc", so a boot never
// takes a half-written package. A file of this name is what an
// interrupted put left (a power cut or a kill); the next put into the
// directory replaces it.
constexpr const char kPutTemporaryName[] = ".bootsim-put.tmp";
// DEVICE:/dir/kPutTemporaryName for DEVICE:/dir/name.
std::string PutTemporaryFor(const std::string &path);

// Empty when DEVICE:/path can be created on the board (its temporary
// included), else the rule it breaks, for the user.
std::string CheckNewBoardPath(const std::string &path);

// A warning for a path that can be stored but not booted by name (a
// package path longer than the boot record holds); empty when none.
std::string BootRecordWarning(const std::string &path);

}  // namespace bootsim
