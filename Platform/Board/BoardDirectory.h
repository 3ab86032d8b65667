// Board directories: where one board keeps its persistent state.
#pragma once

#include <string>

#include "Board/BoardSettings.h"

namespace sim {

std::string BoardFilePath(const std::string &directory, const char *file);

// Lays out a fresh board: the directory (created if needed, but never its
// parents: a mistyped path must not grow a tree) must not hold a board yet.
// The flash image is created erased on first power-on.
bool CreateBoardDirectory(const std::string &directory, const BoardSettings &settings, std::string *error);

// Reads the settings of the board in directory, creating a fresh board there
// when the directory holds none (*created then says so).
bool OpenOrCreateBoardDirectory(const std::string &directory, BoardSettings *settings, std::string *error,
                                bool *created = nullptr);

// One command at a time works on a board: both functions above take the
// board directory's lock and keep it until the process ends. A second
// process waits for it up to 10 s (saying so on stderr; BOOTSIM_LOCK_WAIT
// gives other seconds), then fails with an error that says the board is
// busy.
bool LockBoardDirectory(const std::string &directory, std::string *error);

}  // namespace sim
