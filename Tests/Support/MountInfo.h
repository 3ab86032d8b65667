// Whether a directory is a mount point of this process's mount namespace
// (the mount tests and the mount benchmark wait on it).
#pragma once

#include <fstream>
#include <string>

namespace simtest {

inline bool IsMounted(const std::string &mountPoint) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    if (line.find(" " + mountPoint + " ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace simtest
