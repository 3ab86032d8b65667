#include "Board/BoardDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "Board/Board.h"

namespace sim {

std::string BoardFilePath(const std::string &directory, const char *file) {
  return (std::filesystem::path(directory) / file).string();
}

namespace {

// How long a command waits for a board another command is using: long
// enough for a mount to stop its card after fusermount3 -u.
// BOOTSIM_LOCK_WAIT (seconds) changes it, for tests of a busy board.
double LockWaitSeconds() {
  const char *text = std::getenv("BOOTSIM_LOCK_WAIT");
  char *end = nullptr;
  double seconds = text != nullptr ? std::strtod(text, &end) : 0;
  return text != nullptr && *text != '\0' && *end == '\0' && seconds >= 0 && seconds <= 3600 ? seconds : 10.0;
}

// Takes the lock, waiting while another process holds it; errno of the
// last try when it is not taken.
int TakeLock(int fd, const std::string &directory) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(LockWaitSeconds());
  bool told = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return errno;
    if (!told) {
      std::fprintf(stderr, "bootsim: waiting for board %s: another bootsim command is using it\n",
                   directory.c_str());
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

bool LockBoardDirectory(const std::string &directory, std::string *error) {
  // Locks held by this process, by the directory's identity: taking one
  // again is no conflict. They are released when the process ends, however
  // it ends, so a killed command never leaves a board locked.
  static std::map<std::pair<dev_t, ino_t>, int> held;
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open board directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && held.count({st.st_dev, st.st_ino}) != 0) {
    ::close(fd);
    return true;
  }
  int cause = TakeLock(fd, directory);
  if (cause != 0) {
    ::close(fd);
    *error = cause == EWOULDBLOCK ? "board " + directory +
                                        " is busy: another bootsim command is using it (try again when it has ended)"
                                  : "cannot lock board directory " + directory + ": " + std::strerror(cause);
    return false;
  }
  held[{st.st_dev, st.st_ino}] = fd;
  return true;
}

namespace {

// Creates directory itself when missing; its parent must exist.
bool MakeBoardDirectory(const std::string &directory, std::string *error) {
  std::error_code ec;
  if (std::filesystem::is_directory(directory, ec)) return true;
  std::filesystem::path parent = std::filesystem::absolute(directory, ec).parent_path();
  if (!std::filesystem::is_directory(parent, ec)) {
    *error = "cannot create board directory " + directory + ": its parent " + parent.string() +
             " does not exist (parents are never created)";
    return false;
  }
  std::filesystem::create_directory(directory, ec);
  if (ec) {
    *error = "cannot create board directory " + directory + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool CreateBoardDirectory(const std::string &directory, const BoardSettings &settings, std::string *error) {
  if (!MakeBoardDirectory(directory, error) || !LockBoardDirectory(directory, error)) return false;
  std::string settingsPath = BoardFilePath(directory, kBoardSettingsFile);
  if (std::filesystem::exists(settingsPath)) {
    *error = directory + " already holds a board";
    return false;
  }
  return settings.Save(settingsPath, error);
}

bool OpenOrCreateBoardDirectory(const std::string &directory, BoardSettings *settings, std::string *error,
                                bool *created) {
  if (created != nullptr) *created = false;
  if (!MakeBoardDirectory(directory, error) || !LockBoardDirectory(directory, error)) return false;
  std::string settingsPath = BoardFilePath(directory, kBoardSettingsFile);
  if (!std::filesystem::exists(settingsPath)) {
    *settings = BoardSettings();
    if (!CreateBoardDirectory(directory, *settings, error)) return false;
    if (created != nullptr) *created = true;
    return true;
  }
  return BoardSettings::Load(settingsPath, settings, error);
}

}  // namespace sim
