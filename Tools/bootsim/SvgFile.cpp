/*
 * Escapes text for XML element content and writes a finished SVG string to a file, reporting a
 * failed write on stderr.
 */
#include "SvgFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace bootsim {

// Only &, < and > are replaced; quotes pass through unchanged, so the result fits element text
// such as labels and titles.
std::string XmlEscaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

bool WriteSvgFile(const std::string &path, const std::string &svg) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << svg;
  // Closing before the check lets a failed final flush show in the stream state tested next.
  out.close();
  if (!out) {
    fmt::print(stderr, "bootsim: cannot write {}: {}\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace bootsim
