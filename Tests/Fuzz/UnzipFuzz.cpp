// bUnzipPlus on arbitrary bodies, with each method number and a small
// maximum: no byte may be written past the maximum and nothing read outside
// the body (both buffers are exactly their size, so the sanitizer sees any
// step past them), whatever the body claims.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Devices/FreeRunningCounter.h"
#include "ExactBuffer.h"
#include "FuzzBoard.h"
#include "Support/FreeRunningCounterStub.h"
#include "package/Unzip.h"

namespace {

// A counter that stands still: elapsed times are 0 and cost one read.
simtest::FreeRunningCounterStub gCounter;

fuzz::FuzzBoard &Board() {
  static fuzz::FuzzBoard board([](fuzz::FuzzBoard &b) { gCounter.Replace(b.Sim().bus, b.Sim().counter.get()); });
  return board;
}

constexpr size_t kControlBytes = 2;
constexpr uint32_t kLargestMax = 16384;

// Header prefixes that let short inputs reach past each method's first
// checks: none, zlib, ".Z" in block mode, LZMA with a stored size.
size_t PutPrefix(uint32_t kind, uint32_t maxLen, uint8_t *out) {
  static const uint8_t kZlib[] = {8, 0x78, 0x9C};
  static const uint8_t kLzw[] = {0x1F, 0x9D, 0x90};
  switch (kind) {
    case 1: std::memcpy(out, kZlib, sizeof(kZlib)); return sizeof(kZlib);
    case 2: std::memcpy(out, kLzw, sizeof(kLzw)); return sizeof(kLzw);
    case 3: {
      uint8_t lzma[13] = {0x5D, 0x00, 0x00, 0x01, 0x00};
      uint32_t size = maxLen / 2;
      for (int i = 0; i < 4; i++) lzma[5 + i] = uint8_t(size >> (8 * i));
      std::memcpy(out, lzma, sizeof(lzma));
      return sizeof(lzma);
    }
    default: return 0;
  }
}

}  // namespace

// Byte 0: bits 0-2 the method number (0, 4 to 7 detect), bits 3-4 the
// header prefix; byte 1: the maximum in steps of 64 bytes; the rest is the
// body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz::ExactBuffer body;
  static fuzz::ExactBuffer out;
  fuzz::FuzzBoard &board = Board();
  if (size < kControlBytes || size > (1u << 20)) return 0;
  board.BeginInput();
  uint32_t method = data[0] & 7;
  uint32_t maxLen = (uint32_t(data[1]) * 64) % kLargestMax + 1;

  uint8_t prefix[16];
  size_t prefixSize = PutPrefix((data[0] >> 3) & 3, maxLen, prefix);
  size_t bodySize = prefixSize + size - kControlBytes;
  uint8_t *bodyBytes = body.Resize(bodySize);
  std::memcpy(bodyBytes, prefix, prefixSize);
  if (size > kControlBytes) std::memcpy(bodyBytes + prefixSize, data + kControlBytes, size - kControlBytes);

  UINT32 length = 0;
  if (bUnzipPlus(UINT32(bodySize), bodyBytes, out.Resize(maxLen), &length, maxLen, method) == 1 && length > maxLen) {
    __builtin_trap();  // claims more output than it may write
  }
  board.EndInput();
  return 0;
}
