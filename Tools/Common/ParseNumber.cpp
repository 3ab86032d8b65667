#include "Common/ParseNumber.h"

#include <cerrno>
#include <cstdlib>

namespace tools {

bool ParseNumber(const std::string &text, uint64_t max, uint64_t *value) {
  // strtoull would skip leading spaces and take a sign (wrapping "-1").
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

}  // namespace tools
