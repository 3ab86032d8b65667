// What bootsim's hand-written SVG pictures (the boot timeline, the wear
// map) share: text made safe for XML, and writing the file.
#pragma once

#include <string>

namespace bootsim {

std::string XmlEscaped(const std::string &text);

// Writes svg to path; false, with a message on stderr, when it cannot.
bool WriteSvgFile(const std::string &path, const std::string &svg);

}  // namespace bootsim
