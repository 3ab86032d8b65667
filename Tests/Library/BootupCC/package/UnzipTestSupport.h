// Bodies for the decompression tests, made by the real tools' formats
// (zlib and liblzma themselves, ccpack's LZW compressor and, when they are
// installed, the compress and xz programs), and a destination buffer with
// a guard region behind the caller's maximum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Support/BoardFixture.h"
#include "Devices/FreeRunningCounter.h"
#include "Support/FreeRunningCounterStub.h"

namespace unziptest {

using Bytes = std::vector<uint8_t>;

// Contents to compress. kMixed alternates text and binary runs, the way an
// operating-system image does.
enum class Content { kZeros, kText, kRandom, kMixed };
Bytes MakeContent(Content kind, size_t size, uint32_t seed = 1);

Bytes ZlibBody(const Bytes &data, int level = 6);  // byte 8, then compress2's stream
Bytes CcpackLzwBody(const Bytes &data, uint32_t maxBits = 16);
Bytes CcpackLzmaBody(const Bytes &data);  // raw encoder, size stored, no end marker
// liblzma's "alone" encoder: size unknown (all 0xFF) and an end marker.
Bytes LiblzmaAloneBody(const Bytes &data, uint32_t preset = 6);
// Stores size in bytes 5 to 12 of an LZMA body.
void SetLzmaSize(Bytes *body, uint64_t size);

// The installed programs' output for data, or false (with the test to be
// skipped) when the program is not installed. args: e.g. "-b 12" or "-C".
bool HaveProgram(const char *name);
bool CompressProgramBody(const Bytes &data, const std::string &args, Bytes *body);
bool XzLzmaBody(const Bytes &data, Bytes *body);

// Destination of maxLen bytes followed by a guard region; both start out
// filled with a pattern.
class GuardedOutput {
 public:
  explicit GuardedOutput(size_t maxLen);
  uint8_t *Data() { return bytes_.data(); }
  uint32_t MaxLen() const { return uint32_t(maxLen_); }
  bool GuardIntact() const;
  Bytes Prefix(size_t length) const { return Bytes(bytes_.begin(), bytes_.begin() + length); }

  static constexpr size_t kGuardSize = 4096;
  static constexpr uint8_t kPattern = 0xA5;

 private:
  size_t maxLen_;
  Bytes bytes_;
};

// A board with the counter stub mapped; the counter register reads 1 MHz
// (1000 ticks a millisecond) unless a test sets another rate.
class UnzipTest : public simtest::BoardTest {
 protected:
  void SetUp() override;
  void SetCounterClock(uint32_t r, uint32_t f);
  void ClearConsole();

  simtest::FreeRunningCounterStub counter;
};


constexpr uint32_t kCounterClockOffset = 0x18;  // 0x20000018 in the system control block

}  // namespace unziptest
