// Component-update tests: a board with FpgaLoad loaded, the file access
// layer started ("mfs:", "ofs1:", a kvfs stand-in), the shared area set up
// and boot attempt 1 counting; BIOS images and logic members made in the
// test; packages placed at 0x92000000; ApplyPackage run the way a boot runs
// it, where a reset ends the run, and the next boot on the same board.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/RunControl.h"
#include "PackageBuilder.h"
#include "Support/BoardFixture.h"
#include "Support/FlakyFlashAccess.h"
#include "Support/MemoryKvfs.h"

#include <Uefi/UefiBaseType.h>

namespace applytest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPackageAddress = 0x92000000u;
constexpr uint32_t kLoadAddress = 0x80900000u;
constexpr uint32_t kBaseBiosOffset = 0x000000u;
constexpr uint32_t kExtBiosOffset = 0x4A0000u;
constexpr uint32_t kBootRomFlagOffset = 0x6A0FFCu;
constexpr uint32_t kTestBootWordOffset = 0x400860u;
constexpr uint32_t kFlagValid = 0x5A5A5A5Au;
constexpr uint32_t kImageSize = 0x100000u;
constexpr uint32_t kSumLength = 0xFFFFCu;
constexpr uint32_t kItemMax = 0x200000u;
constexpr uint32_t kSharedBase = 0xBFFFF000u;
constexpr uint32_t kSoftInfoTable = kSharedBase + 0xD40u;
constexpr uint32_t kBootAttempt = kSharedBase + 0xF98u;
constexpr uint32_t kLogicFileId1452 = 0x10000011u;
constexpr uint32_t kLogicFileId1477 = 0x10000017u;

// The board's BIOS checksum, bit by bit: the MSB-first CRC-32 register fed
// without augmentation (independent of the firmware's table).
uint32_t ReferenceBiosSum(const uint8_t *data, size_t length);

// A 1 MiB BIOS image: the version text at 0 (NUL-padded to 256 bytes), the
// 12-byte version field at 0xB0004, fill elsewhere, and noiseBytes of
// pseudo-random data from offset 0x1000 (so that writing it takes many
// program operations).
Bytes BiosImage(const std::string &version, const std::string &field = "", uint32_t noiseBytes = 0,
                uint8_t fill = 0xFF);

// Changes the 4 bytes at offset (inside the checksummed range) so that the
// image's checksum becomes target.
void ForceBiosSum(Bytes *image, uint32_t offset, uint32_t target);

// A stand-in bitstream of n bytes.
Bytes Bitstream(size_t n, uint8_t seed);
// Each byte with its bit order reversed.
Bytes Reversed(const Bytes &bytes);

// Packages for the tests: members in order, then program header fields the
// builder leaves zero.
struct Member {
  uint32_t id;
  Bytes body;
  bool inExtension = false;
  uint32_t version = 0;          // program header version word
  uint32_t compressionType = 0;  // program header compression type
};
pkgtest::Package MakePackage(const std::vector<Member> &members);

// Members as a package carries them.
Member RpsMember(const Bytes &image);                               // LZMA body
Member LogicMember(uint32_t id, uint8_t version, const Bytes &bits);  // LZMA body
Member BiosMember(uint32_t id, const Bytes &image);                 // stored as it is

class ApplyTest : public simtest::BoardTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Outcome {
    sim::RunEnd end;
    INT32 result = 0x7777;  // untouched when the run did not return
    bool Reset() const { return end.outcome == sim::RunOutcome::Reset; }
    bool Returned(INT32 value) const { return end.outcome == sim::RunOutcome::Returned && result == value; }
  };

  // Copies the package to 0x92000000 and runs ApplyPackage on it.
  Outcome Apply(const pkgtest::Package &package, INT32 fileKind = 0, INT32 descriptor = -1);
  // Runs ApplyPackage on what is at 0x92000000 already.
  Outcome ApplyInPlace(uint32_t length, INT32 fileKind = 0, INT32 descriptor = -1);
  // The next boot after a reset or power cut: the system-on-chip is reset,
  // RAM, flash and the FPGA's logic keep their content.
  void NextBoot();

  void StoreFlash(uint32_t offset, const Bytes &bytes);
  Bytes FlashBytes(uint32_t offset, uint32_t length) const;
  uint32_t FlashWord(uint32_t offset) const;
  // A board that finished its last update: both BIOSes and a valid flag.
  void StoreBioses(const Bytes &ext, const Bytes &base);
  uint32_t Ram(uint32_t address) { return board->memory.Read32(address); }
  void SetRam(uint32_t address, uint32_t value) { board->memory.Write32(address, value); }
  Bytes OsImage(uint32_t length);
  uint8_t RecordedError();  // the code stored for boot attempt 1
  void ClearConsole();
  // The FPGA as the package's logic left it: configured, carrying the
  // loader's marker, running version and the given register values.
  void ConfigureFpga(uint8_t version);
  // Puts `flaky` in place of the board's flash access protocol.
  void UseFlakyFlash();

  std::unique_ptr<simtest::MemoryKvfs> kvfs;
  std::unique_ptr<simtest::FlakyFlashAccess> flaky;
};

}  // namespace applytest
