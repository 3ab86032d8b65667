// Arbitrary bytes as a boot line: parsed (the parse must stop inside the
// text), formatted into the 256-byte item (never past it), and, for a line
// with a device, the normal form parsed and formatted again must come back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ExactBuffer.h"
#include "params/BootLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz::ExactBuffer text;
  // The text ends at the first NUL or the end of the input.
  size_t length = size == 0 ? 0 : strnlen(reinterpret_cast<const char *>(data), size);
  char *line = reinterpret_cast<char *>(text.Resize(length + 1));
  if (length != 0) std::memcpy(line, data, length);
  line[length] = '\0';

  BootParams params;
  const CHAR8 *stop = BootLineParse(line, &params);
  if (stop < line || stop > line + length) std::abort();

  static fuzz::ExactBuffer item;
  char *normal = reinterpret_cast<char *>(item.Resize(256));
  if (BootLineFormat(normal, 256, &params) != 0 || params.bootDev[0] == '\0') return 0;
  size_t normalLength = std::strlen(normal);
  if (normalLength > 255) std::abort();

  BootParams again;
  if (*BootLineParse(normal, &again) != '\0') std::abort();
  char second[256];
  if (BootLineFormat(second, sizeof(second), &again) != 0 || std::strcmp(second, normal) != 0) std::abort();
  return 0;
}
