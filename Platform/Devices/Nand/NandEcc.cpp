/*
 * Implements the model's page ECC: a 31-bit CRC-32 code per area, stored at the end of the spare
 * by NandEccEncode. NandEccCheck first applies and counts the flips the chip reported. It then
 * passes erased areas, wipes nearly erased ones to 0xFF, and tries to fix one stored bit through a
 * syndrome table. The CRC table and the per-length syndrome maps are built on first use in
 * function-local statics and shared by every later call.
 */
#include "Devices/Nand/NandEcc.h"

#include <cstring>
#include <map>
#include <unordered_map>

namespace sim {
namespace {

const uint32_t *CrcTable() {
  // Built once, on the first call, as the reflected CRC-32 table.
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  return table;
}

uint32_t Crc32(const uint8_t *bytes, size_t length) {
  const uint32_t *table = CrcTable();
  // Initial and final inversion of the register, as in the usual CRC-32.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// True for a zero length.
bool AllErased(const uint8_t *p, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (p[i] != 0xFF) return false;
  }
  return true;
}

// The code is linear: a bit stored wrong changes it by a fixed syndrome
// that depends only on the bit's place. Per area length, the syndrome of
// every single bit maps back to the bit (a syndrome two bits share is left
// out: it cannot name one).
const std::unordered_map<uint32_t, int64_t> &SingleBitSyndromes(size_t length) {
  // std::map keeps references to its elements valid across later insertions, so the reference
  // returned for one length stays usable after other lengths are added.
  static std::map<size_t, std::unordered_map<uint32_t, int64_t>> byLength;
  auto found = byLength.find(length);
  if (found != byLength.end()) return found->second;
  std::unordered_map<uint32_t, int64_t> &syndromes = byLength[length];
  const uint32_t *table = CrcTable();
  uint32_t difference[8];
  // The initial and final inversions cancel between two CRCs of equal length, so a flipped bit's
  // syndrome depends only on its place. difference[b] starts as bit b of the last byte and moves
  // one byte earlier on each pass of k.
  for (int b = 0; b < 8; ++b) difference[b] = table[1u << b];
  for (size_t k = 0; k < length; ++k) {
    size_t byte = length - 1 - k;
    for (int b = 0; b < 8; ++b) {
      uint32_t syndrome = difference[b] & 0x7FFFFFFFu;
      int64_t bit = int64_t(byte * 8 + b);
      auto [it, inserted] = syndromes.emplace(syndrome, bit);
      // A syndrome shared by two bits is set to -1, so it cannot name either one.
      if (!inserted) it->second = -1;
      // Feeds one zero byte through the CRC, which moves the flipped bit one byte further from the
      // end.
      difference[b] = table[difference[b] & 0xFF] ^ (difference[b] >> 8);
    }
  }
  return syndromes;
}

unsigned ZeroBits(const uint8_t *p, size_t length) {
  unsigned zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    // Counts cleared bits by inverting the byte and dropping its lowest set bit on each pass.
    for (uint8_t v = uint8_t(~p[i]); v != 0; v &= uint8_t(v - 1)) zeros++;
  }
  return zeros;
}

// Puts right a bit stored wrong in the area or its code; false when the
// mismatch is not one bit's.
bool CorrectStoredBit(uint8_t *area, size_t length, uint8_t *codeBytes) {
  const uint32_t code = Load32(codeBytes);
  const uint32_t syndrome = NandEccCode(area, length) ^ code;
  // A syndrome with exactly one bit set is a flip in the stored code, including its bit 31, which
  // NandEccCode never sets.
  if ((syndrome & (syndrome - 1)) == 0) {  // one bit of the code itself
    Store32(codeBytes, code ^ syndrome);
    return true;
  }
  const auto &syndromes = SingleBitSyndromes(length);
  auto found = syndromes.find(syndrome);
  if (found == syndromes.end() || found->second < 0) return false;
  area[found->second / 8] ^= uint8_t(1u << (found->second % 8));
  // The recomputed code must match the stored one before the fix counts.
  return NandEccCode(area, length) == code;
}

}  // namespace

// The mask clears bit 31, so no code equals 0xFFFFFFFF, the erased pattern.
uint32_t NandEccCode(const uint8_t *bytes, size_t length) { return Crc32(bytes, length) & 0x7FFFFFFFu; }

void NandEccEncode(const NandEccLayout &layout, uint8_t *raw, bool data, bool spare) {
  // An area not asked for gets an erased code, which NandEccCheck passes only when its bytes are
  // all 0xFF too.
  Store32(raw + layout.DataCodeOffset(), data ? NandEccCode(raw, layout.pageSize) : 0xFFFFFFFFu);
  Store32(raw + layout.SpareCodeOffset(),
          spare ? NandEccCode(raw + layout.pageSize, layout.FreeSpare()) : 0xFFFFFFFFu);
}

NandEccOutcome NandEccCheck(const NandEccLayout &layout, uint8_t *raw, bool spareArea,
                            const std::vector<uint32_t> &flippedBits) {
  const uint32_t begin = spareArea ? layout.pageSize : 0;
  const uint32_t length = spareArea ? layout.FreeSpare() : layout.pageSize;
  const uint32_t codeAt = spareArea ? layout.SpareCodeOffset() : layout.DataCodeOffset();
  auto inArea = [&](uint32_t byte) {
    // An area counts its own bytes plus its 4 code bytes, so flips in the code count against it.
    return (byte >= begin && byte < begin + length) || (byte >= codeAt && byte < codeAt + 4);
  };

  NandEccOutcome outcome;
  unsigned flips = 0;
  for (uint32_t bit : flippedBits) flips += inArea(bit / 8) ? 1 : 0;
  // More than 8 reported flips returns uncorrectable without touching raw. Otherwise each flip is
  // undone and counted: 3 flips in the data area give corrected 3.
  if (flips > kNandEccCorrectableBits) {
    outcome.uncorrectable = true;
    return outcome;
  }
  for (uint32_t bit : flippedBits) {
    if (inArea(bit / 8)) raw[bit / 8] ^= uint8_t(1u << (bit % 8));
  }
  outcome.corrected = flips;

  const uint32_t code = Load32(raw + codeAt);
  if (code == 0xFFFFFFFFu && AllErased(raw + begin, length)) return outcome;
  // An erased area with a bit stored wrong reads erased.
  if (ZeroBits(raw + begin, length) + ZeroBits(raw + codeAt, 4) <= kNandEccStoredCorrectableBits) {
    std::memset(raw + begin, 0xFF, length);
    std::memset(raw + codeAt, 0xFF, 4);
    outcome.corrected += kNandEccStoredCorrectableBits;
    return outcome;
  }
  if (code == NandEccCode(raw + begin, length)) return outcome;
  if (CorrectStoredBit(raw + begin, length, raw + codeAt)) {
    outcome.corrected += kNandEccStoredCorrectableBits;
    return outcome;
  }
  // An uncorrectable area reports no corrections, even when read flips were undone above.
  outcome.corrected = 0;
  outcome.uncorrectable = true;
  return outcome;
}

}  // namespace sim
