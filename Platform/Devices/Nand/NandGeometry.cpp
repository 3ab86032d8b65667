/*
 * Builds the chip models and checks them. ForDeviceCode turns a known device code into a layout,
 * and both it and Custom fill the four ID bytes and then check the layout through Problem,
 * throwing std::invalid_argument on an unknown code or a rejected layout. IsKnownDeviceCode
 * accepts exactly the codes ForDeviceCode builds, so a caller can test a code before building its
 * chip.
 */
#include "Devices/Nand/NandGeometry.h"

#include <stdexcept>

namespace sim {
namespace {

// Table entry: a device code and its capacity in MiB, which ForDeviceCode turns into a block
// count.
struct DecodedChip {
  uint8_t code;
  uint32_t mebibytes;
};

// Chips whose layout the driver reads from ID byte 3 (kNandIdByte3Large).
const DecodedChip kDecodedChips[] = {{0xF2, 64}, {0xF1, 128}, {0xDA, 256}, {0xD3, 1024}};

// v & (v - 1) clears the lowest set bit, so only a single-bit value leaves zero; zero is excluded
// because it would pass that test.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

std::string NandGeometry::Problem() const {
  if (!IsPowerOfTwo(pageSize) || pageSize < 512 || pageSize > 8192) return "page size must be 512..8192, a power of two";
  if (spareSize < 16 || spareSize > 1024) return "spare size must be 16..1024 bytes";
  if (pagesPerBlock == 0 || pagesPerBlock > 65536) return "pages per block must be 1..65536";
  if (blocks == 0) return "a chip needs at least one block";
  // The product is taken in 64 bits so PageCount() cannot wrap, e.g. 65536 pages per block times
  // 65536 blocks is 2^32 and is refused.
  if (uint64_t(pagesPerBlock) * blocks > 0xFFFFFFFFull) return "too many pages";
  return "";
}

bool NandGeometry::IsKnownDeviceCode(uint8_t code) {
  if (code == 0xDC || code == 0xD5) return true;
  for (const DecodedChip &chip : kDecodedChips) {
    if (chip.code == code) return true;
  }
  return false;
}

NandGeometry NandGeometry::ForDeviceCode(uint8_t code) {
  // 4096 blocks of 64 pages of 2048 bytes: 4096 x 128 KiB = 512 MiB.
  if (code == 0xDC) return Custom(0xDC, 2048, 64, 64, 4096);
  if (code == 0xD5) {
    // 8192-byte pages x 128 = 1 MiB blocks, 2048 of them = 2 GiB; Custom checks only the layout,
    // so overwriting id[3] afterwards needs no new check.
    NandGeometry g = Custom(0xD5, 8192, 32, 128, 2048);
    g.id[3] = 0x33;  // 8 KiB pages; the driver takes this chip's layout from its table
    return g;
  }
  for (const DecodedChip &chip : kDecodedChips) {
    // A 128 KiB block makes 8 blocks per MiB, e.g. 0xDA: 256 x 8 = 2048 blocks.
    if (chip.code == code) return Custom(code, 2048, 64, 64, chip.mebibytes * 8);
  }
  throw std::invalid_argument("no NAND chip model for this device code");
}

NandGeometry NandGeometry::Custom(uint8_t code, uint32_t pageSize, uint32_t spareSize, uint32_t pagesPerBlock,
                                  uint32_t blocks) {
  NandGeometry g;
  g.id[0] = kNandMakerCode;
  g.id[1] = code;
  g.id[2] = 0x10;
  g.id[3] = kNandIdByte3Large;
  g.pageSize = pageSize;
  g.spareSize = spareSize;
  g.pagesPerBlock = pagesPerBlock;
  g.blocks = blocks;
  std::string problem = g.Problem();
  if (!problem.empty()) throw std::invalid_argument("NAND geometry: " + problem);
  return g;
}

}  // namespace sim
