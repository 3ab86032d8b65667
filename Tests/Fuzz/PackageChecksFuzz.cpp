// The in-memory package checks on arbitrary bytes: GetExtFileDescription,
// getRPSFileAddr and CheckBoardTypeFile must stay inside the package
// whatever its offsets, counts and lengths claim.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>

#include "boot/SharedArea.h"
#include "package/BoardTypeFile.h"
#include "package/PackageLookup.h"
#include "package/RpsFile.h"
#include "ExactBuffer.h"
#include "FuzzBoard.h"
#include "InputCrc16.h"

namespace {

// The checks record startup errors in the shared area's search array while
// a boot attempt is being counted; header CRCs are made with InputCrc16.
void SetUp(fuzz::FuzzBoard &board) {
  if (!fuzz::InputCrc16MatchesFirmware()) __builtin_trap();
  SharedAreaWriteBootAttempt(1);
  board.KeepMemory(SHARED_AREA_TOP - SHARED_AREA_SIZE, SHARED_AREA_SIZE);
}

fuzz::FuzzBoard &Board() {
  static fuzz::FuzzBoard board(SetUp);
  return board;
}

constexpr size_t kHeaderSize = 0x1824;
constexpr size_t kCompactSlots = 8;  // main slots 0..7 taken from the input

void FixHeaderCrc(uint8_t *package, size_t size) {
  if (size < kHeaderSize) return;
  uint16_t crc = fuzz::InputCrc16(package, 0x1820);
  package[0x1820] = 0;
  package[0x1821] = 0;
  package[0x1822] = uint8_t(crc >> 8);
  package[0x1823] = uint8_t(crc);
}

// Inputs come in two forms, chosen by the low bits of the first byte:
// raw (the input is the package, its header CRC made valid when bit 0 is
// set) and compact (bit 1): ulFileNum, slot 255 and slots 0..7 from the
// input, a zero header otherwise with a valid CRC, and the rest of the input
// as the bytes behind the header. The compact form lets short inputs reach
// the member checks behind the header CRC. The package is built in buffer,
// exactly as long as it is.
uint8_t *MakePackage(const uint8_t *data, size_t size, fuzz::ExactBuffer &buffer) {
  if (size == 0 || (data[0] & 2) == 0) {
    uint8_t *package = buffer.Resize(size);
    if (size > 0) std::memcpy(package, data, size);
    if (size > 0 && (data[0] & 1) != 0) FixHeaderCrc(package, size);
    return package;
  }
  constexpr size_t kFieldBytes = 4 + 24 + 24 * kCompactSlots;
  uint8_t header[kFieldBytes] = {};
  const uint8_t *fields = data + 1;
  size_t fieldsSize = std::min(size - 1, kFieldBytes);
  std::memcpy(header, fields, fieldsSize);
  const uint8_t *rest = fields + fieldsSize;
  size_t restSize = size - 1 - fieldsSize;

  uint8_t *package = buffer.Resize(kHeaderSize + restSize);
  std::memset(package, 0, kHeaderSize);
  std::memcpy(&package[4], &header[0], 4);                     // ulFileNum
  std::memcpy(&package[0x1808], &header[4], 24);               // slot 255
  std::memcpy(&package[0x20], &header[28], 24 * kCompactSlots);  // slots 0..7
  if (restSize) std::memcpy(&package[kHeaderSize], rest, restSize);
  FixHeaderCrc(package, kHeaderSize + restSize);
  return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzBoard &board = Board();
  board.BeginInput();
  if (size > 0x10000000u) return 0;

  static fuzz::ExactBuffer buffer;
  const uint8_t *package = MakePackage(data, size, buffer);
  UINT32 length = UINT32(buffer.Size());

  CONST LOAD_FILE_HEADER_S *header = nullptr;
  CONST LOAD_FILE_DESC_S *extDesc = nullptr;
  UINT32 extCount = 0;
  if (GetExtFileDescription(package, length, &header, &extDesc, &extCount) == 0) {
    // Every descriptor the lookup hands out must be readable.
    volatile UINT32 sink = 0;
    for (UINT32 i = 0; i < extCount; i++) sink = sink + extDesc[i].ulFileId;
    (void)sink;
  }
  getRPSFileAddr(package, length);
  CheckBoardTypeFile(package, length);
  board.EndInput();
  return 0;
}
