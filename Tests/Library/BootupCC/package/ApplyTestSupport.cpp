/*
 * Builds the inputs for component-update tests and drives the board fixture through them. Free
 * functions make BIOS images, force their checksum to a chosen value with ReferenceBiosSum, and
 * make bitstreams. They wrap these as package members, which MakePackage turns into a package with
 * its program header fields patched. ApplyTest::SetUp prepares the board, file access, kvfs and
 * shared area. Apply copies a package into board memory, and ApplyInPlace runs ApplyPackage under
 * a guard, so a reset ends the run rather than the test. NextBoot follows such an end, and the
 * flash, RAM and FPGA helpers set up and inspect the board between runs.
 */
#include "ApplyTestSupport.h"

#include <cstring>
#include <random>

#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Devices/Fpga/Fpga.h"
#include "Support/FpgaLoadTestSupport.h"
#include "UnzipTestSupport.h"
#include "boot/SharedArea.h"

#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>

namespace applytest {

// Each byte is shifted in from its top bit into the register's low end, and 0x04C11DB7 is XORed in
// when a set bit falls out of bit 31. From a zero start, a single byte 0x01 gives 1 and 0x80 gives
// 0x80, since no bit can leave the register until 32 more bits have been shifted in.
uint32_t ReferenceBiosSum(const uint8_t *data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      bool carry = (sum & 0x80000000u) != 0;
      sum = (sum << 1) | ((data[i] >> bit) & 1u);
      if (carry) sum ^= 0x04C11DB7u;
    }
  }
  return sum;
}

Bytes BiosImage(const std::string &version, const std::string &field, uint32_t noiseBytes, uint8_t fill) {
  Bytes image(kImageSize, fill);
  // The version area is cleared first, so the copy, capped at 255 bytes, always leaves at least
  // one NUL after the text.
  std::memset(image.data(), 0, 256);
  std::memcpy(image.data(), version.data(), std::min<size_t>(version.size(), 255));
  // The field area gets the same treatment: 256 zero bytes, with the field copied from 0xB0004 and
  // capped at 12, so bytes 0xB0000 to 0xB0003 stay zero.
  std::memset(image.data() + 0xB0000, 0, 256);
  std::memcpy(image.data() + 0xB0004, field.data(), std::min<size_t>(field.size(), 12));
  // The seed depends only on the version's length and last character, so versions alike in both
  // get the same noise; "v1" seeds 2 * 7919 + '1' = 15887.
  std::mt19937 random(uint32_t(version.size()) * 7919u + uint8_t(version.empty() ? 0 : version.back()));
  // Noise is written after both text areas, so with noiseBytes above 0xAF000 it reaches 0xB0000
  // and overwrites the field; 0x1000 + noiseBytes must stay within kImageSize.
  for (uint32_t i = 0; i < noiseBytes; ++i) image[0x1000 + i] = uint8_t(random());
  return image;
}

// offset + 4 must not exceed kSumLength, since the patch and each alone vector need four bytes
// inside the summed range. Patch bit b is bit b % 8 of byte offset + b / 8; bit 10, for example,
// is mask 0x04 in byte offset + 1.
void ForceBiosSum(Bytes *image, uint32_t offset, uint32_t target) {
  // The checksum is linear over GF(2) and starts from 0: the effect of
  // each of the 32 patch bits is the checksum of that bit followed by the
  // zeros up to the end of the range (leading zeros add nothing).
  uint32_t effect[32];
  for (int bit = 0; bit < 32; ++bit) {
    Bytes alone(kSumLength - offset, 0);
    alone[bit / 8] = uint8_t(1u << (bit % 8));
    effect[bit] = ReferenceBiosSum(alone.data(), alone.size());
  }
  // By linearity, sum(image ^ patch) = sum(image) ^ sum(patch), so the patch bits must produce
  // exactly the difference between the current sum and the target.
  uint32_t need = ReferenceBiosSum(image->data(), kSumLength) ^ target;
  // Gaussian elimination: rows are effects, each with the patch bits that
  // make it.
  uint32_t rows[32];
  uint32_t makers[32];
  for (int i = 0; i < 32; ++i) {
    rows[i] = effect[i];
    makers[i] = 1u << i;
  }
  uint32_t patch = 0;
  // Pivots go from column 31 down, and each pivot row is cleared out of every other row. When all
  // 32 columns find a pivot, row r ends up holding only bit 31 - r.
  for (int column = 31, next = 0; column >= 0; --column) {
    int pivot = -1;
    for (int r = next; r < 32; ++r) {
      // This takes the last matching row; any row with the bit would serve as pivot.
      if ((rows[r] >> column) & 1u) pivot = r;
    }
    if (pivot < 0) continue;
    std::swap(rows[pivot], rows[next]);
    std::swap(makers[pivot], makers[next]);
    for (int r = 0; r < 32; ++r) {
      if (r != next && ((rows[r] >> column) & 1u)) {
        rows[r] ^= rows[next];
        makers[r] ^= makers[next];
      }
    }
    ++next;
  }
  // Every row is now one bit of the effect, made by its patch bits.
  for (int r = 0; r < 32; ++r) {
    // Because each row is a single bit, a row is needed exactly when need has that bit, and its
    // makers give the patch bits that produce it.
    if (rows[r] != 0 && (need & rows[r]) != 0) patch ^= makers[r];
  }
  for (int bit = 0; bit < 32; ++bit) {
    // Bits are flipped rather than set, because each effect describes a change to the image's
    // current bits.
    if ((patch >> bit) & 1u) (*image)[offset + bit / 8] ^= uint8_t(1u << (bit % 8));
  }
}

Bytes Bitstream(size_t n, uint8_t seed) {
  Bytes bits(n);
  std::mt19937 random(seed);
  // Index bit 0x40 gives alternating 64-byte runs: bytes 0 to 63 are random, 64 to 127 are zero,
  // 128 to 191 are random again. random() is only called for the random runs.
  for (size_t i = 0; i < n; ++i) bits[i] = (i & 0x40) ? 0 : uint8_t(random());
  return bits;
}

Bytes Reversed(const Bytes &bytes) {
  Bytes out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i], r = 0;
    // Bit k moves to bit 7 - k, so 0x01 becomes 0x80 and 0x12 becomes 0x48.
    for (int bit = 0; bit < 8; ++bit) r |= uint8_t(((b >> bit) & 1u) << (7 - bit));
    out[i] = r;
  }
  return out;
}

pkgtest::Package MakePackage(const std::vector<Member> &members) {
  std::vector<pkgtest::MemberSpec> specs;
  for (const Member &m : members) specs.push_back({m.id, m.body, m.inExtension});
  pkgtest::Package package = pkgtest::BuildPackage(specs);
  for (size_t i = 0; i < members.size(); ++i) {
    // memberOffsets is indexed like members and gives each program header's start. Both fields are
    // written big-endian before the header CRC is recomputed, so the CRC covers the new values.
    uint32_t at = package.memberOffsets[i];
    package.SetBe32(at + 0x00C, members[i].version);
    package.SetBe32(at + 0x15C, members[i].compressionType);
    package.FixProgramHeaderCrc(at);
  }
  return package;
}

// LZMA-packed members carry compression type 3 and stored BIOS members 0; only logic members set a
// version.
Member RpsMember(const Bytes &image) { return {pkgtest::kRpsId, unziptest::CcpackLzmaBody(image), false, 0, 3}; }

Member LogicMember(uint32_t id, uint8_t version, const Bytes &bits) {
  return {id, unziptest::CcpackLzmaBody(bits), false, version, 3};
}

Member BiosMember(uint32_t id, const Bytes &image) { return {id, image, false, 0, 0}; }

void ApplyTest::SetUp() {
  // The base fixture goes first, since every later step uses board; each ASSERT ends SetUp at the
  // first failing step.
  BoardTest::SetUp();
  StartupConfigInit();
  gBiosLogMode = 0;  // console only: the boot log file has tests of its own
  ASSERT_EQ(simtest::LoadFpgaLoad(*board), EFI_SUCCESS);
  EFI_HANDLE handle = nullptr;
  ASSERT_NE(FileAccessStateCreate(), nullptr);
  ASSERT_EQ(FileAccessStart(&handle), EFI_SUCCESS);
  kvfs = std::make_unique<simtest::MemoryKvfs>();
  kvfs->Install(*board);
  ASSERT_EQ(SharedAreaInit(0xC0000000u), EFI_SUCCESS);
  // Each test starts as boot attempt 1, the attempt whose error code RecordedError reads.
  SetRam(kBootAttempt, 1);
  SelectBoardFpgaFileId();
}

void ApplyTest::TearDown() {
  // flaky was built on the board's flash access, so it is released before the board is torn down.
  flaky.reset();
  BoardTest::TearDown();
  kvfs.reset();
}

ApplyTest::Outcome ApplyTest::Apply(const pkgtest::Package &package, INT32 fileKind, INT32 descriptor) {
  uint8_t *buffer = board->memory.Map(kPackageAddress, package.Length());
  EXPECT_NE(buffer, nullptr);
  // EXPECT_NE does not return, so the unmapped case returns a default Outcome explicitly, with
  // result left at 0x7777.
  if (buffer == nullptr) return Outcome();
  std::memcpy(buffer, package.bytes.data(), package.Length());
  return ApplyInPlace(package.Length(), fileKind, descriptor);
}

ApplyTest::Outcome ApplyTest::ApplyInPlace(uint32_t length, INT32 fileKind, INT32 descriptor) {
  Outcome outcome;
  // result is assigned only when ApplyPackage returns; a reset or any other end leaves it at
  // 0x7777.
  outcome.end = sim::RunGuarded([&] {
    outcome.result = ApplyPackage(kPackageAddress, kLoadAddress, length, fileKind, descriptor);
  });
  // After any end other than a return, the core is recovered before the test goes on.
  if (outcome.end.outcome != sim::RunOutcome::Returned) board->core.RecoverAfterRunEnd();
  return outcome;
}

void ApplyTest::NextBoot() {
  board->WarmReset();
  // Injected faults are cleared so they do not carry into this boot; the shared area is then set
  // up again, as a boot would do.
  board->bootFlash->ClearFaults();
  ASSERT_EQ(SharedAreaInit(0xC0000000u), EFI_SUCCESS);
}

void ApplyTest::StoreFlash(uint32_t offset, const Bytes &bytes) {
  board->bootFlash->WriteRaw(offset, bytes.data(), uint32_t(bytes.size()));
}

Bytes ApplyTest::FlashBytes(uint32_t offset, uint32_t length) const {
  Bytes bytes(length);
  board->bootFlash->Read(offset, bytes.data(), length);
  return bytes;
}

uint32_t ApplyTest::FlashWord(uint32_t offset) const { return board->bootFlash->Read32(offset); }

void ApplyTest::StoreBioses(const Bytes &ext, const Bytes &base) {
  StoreFlash(kExtBiosOffset, ext);
  StoreFlash(kBaseBiosOffset, base);
  // The flag is written last, after both images are in flash.
  board->bootFlash->Write32(kBootRomFlagOffset, kFlagValid);
}

Bytes ApplyTest::OsImage(uint32_t length) {
  const uint8_t *image = board->memory.Map(kLoadAddress, length);
  // An empty vector means the load area could not be mapped.
  return image == nullptr ? Bytes() : Bytes(image, image + length);
}

// This reads byte 63 of the 64-byte block at kSharedBase + 0xC00, which is address 0xBFFFFC3F.
uint8_t ApplyTest::RecordedError() { return board->memory.Map(kSharedBase + 0xC00, 64)[63]; }

void ApplyTest::ClearConsole() { board->consoleUart->Clear(); }

void ApplyTest::ConfigureFpga(uint8_t version) {
  board->fpga->SetLogicDefault(1, version);
  board->fpga->ForceConfigured();
  board->fpga->SetRegister(4, 0x79);  // the loader's "loaded by us" marker
}

void ApplyTest::UseFlakyFlash() {
  flaky = std::make_unique<simtest::FlakyFlashAccess>(*board->flashAccess);
  // The fatal assert stops the test if the replacement fails.
  ASSERT_TRUE(flaky->ReplaceOn(*board));
}

}  // namespace applytest
