/*
 * Checks board paths before anything is written. CheckNewBoardPath tests the whole path and its
 * put temporary against kBoardPathMax, then each component; cfcard: paths also get CheckCardName's
 * rules and a depth limit. BootRecordWarning is a separate check that only warns about .cc paths
 * too long for the boot record. Each check returns an empty string for a good path and a sentence
 * for the user otherwise.
 */
#include "BoardNames.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

namespace bootsim {
namespace {

// Only the text is folded to lower case, so the suffix must be given in lower case; "A.CC" matches
// ".cc".
bool EndsWithCaseless(const std::string &text, const char *suffix) {
  size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

// kvfs refuses these in a name and ignores trailing spaces and dots, so
// "a." would become "a" and overwrite it.
std::string CheckCardName(const std::string &name) {
  // Only the first 20 characters of the name are quoted in the message.
  if (name.size() > kCardNameMax) {
    return fmt::format("the name '{}...' has {} characters; names on cfcard: have at most {}", name.substr(0, 20),
                       name.size(), kCardNameMax);
  }
  for (unsigned char c : name) {
    // Control characters and DEL are shown in hexadecimal (a tab as 0x09); the other refused
    // characters are shown as themselves.
    if (c < 32 || c == 127 || std::strchr("\"*:<>?|\\", c) != nullptr) {
      return fmt::format("the name '{}' holds the character {}, which cfcard: names may not hold", name,
                         c < 32 || c == 127 ? fmt::format("0x{:02X}", c) : std::string(1, char(c)));
    }
  }
  // A name such as ". ." is refused here, before the trailing-dot rule below.
  if (name.find_first_not_of(". ") == std::string::npos) {
    return fmt::format("the name '{}' is only dots and spaces", name);
  }
  if (name.back() == '.' || name.back() == ' ') {
    return fmt::format("the name '{}' ends in a dot or a space, which cfcard: drops (it would name another file)",
                       name);
  }
  return "";
}

}  // namespace

// Keeps everything up to the last slash: "cfcard:/a/b.cc" gives "cfcard:/a/.bootsim-put.tmp".
std::string PutTemporaryFor(const std::string &path) { return path.substr(0, path.rfind('/') + 1) + kPutTemporaryName; }

std::string CheckNewBoardPath(const std::string &path) {
  if (path.size() > kBoardPathMax) {
    return fmt::format("the path has {} characters; board paths have at most {}", path.size(), kBoardPathMax);
  }
  if (PutTemporaryFor(path).size() > kBoardPathMax) {
    return fmt::format("the directory's path leaves no room for put's temporary file {} ({} characters at most)",
                       kPutTemporaryName, kBoardPathMax);
  }
  // Expects the path to hold ":/"; rest is everything after the device root.
  size_t root = path.find(":/") + 2;
  std::string rest = path.substr(root);
  if (rest.empty() || rest.back() == '/') return "the path names a directory, not a file";
  bool card = path.compare(0, 7, "cfcard:") == 0;
  size_t depth = 0;
  // Running while start <= size handles the last component; empty components from "//" are skipped
  // and not counted.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") return "the path holds '" + name + "'; give every directory by name";
    if (name == kPutTemporaryName) {
      return fmt::format("{} is the name put writes to before it renames the file", kPutTemporaryName);
    }
    depth++;
    if (card) {
      std::string problem = CheckCardName(name);
      if (!problem.empty()) return problem;
    }
  }
  // depth counts every named component, the file included: "cfcard:/a/b/c.cc" is 3 levels deep.
  if (card && depth > kCardDepthMax) {
    return fmt::format("the path is {} levels deep; cfcard: holds at most {}", depth, kCardDepthMax);
  }
  return "";
}

std::string BootRecordWarning(const std::string &path) {
  // Paths of exactly 63 characters, and paths not ending in .cc in any case, get no warning.
  if (!EndsWithCaseless(path, ".cc") || path.size() <= kRecordPathMax) return "";
  return fmt::format("{} has {} characters: the boot record holds at most {}, so bcf.txt and the boot record "
                     "cannot name this package",
                     path, path.size(), kRecordPathMax);
}

}  // namespace bootsim
