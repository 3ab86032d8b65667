// Numbers on the tools' command lines, in C notation: decimal, 0x
// hexadecimal or 0 octal; no sign, no spaces.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// True, with *value set, when text is such a number no larger than max.
bool ParseNumber(const std::string &text, uint64_t max, uint64_t *value);

}  // namespace tools
