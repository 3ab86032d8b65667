// Packages written by ccpack, read by the firmware's own package checks:
// what the tool builds the board accepts, and each defect the tool makes on
// purpose is refused by the check that guards against it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/SharedArea.h"
#include <Library/BootupCCLib.h>
#include "package/BoardFpga.h"
#include "package/BoardTypeFile.h"
#include "package/ExtensionCheck.h"
#include "package/PackageLength.h"
#include "package/PackageLookup.h"
#include "package/RpsFile.h"
#include "package/Unzip.h"
#include "Devices/BoardIdRegister.h"
#include "Support/BoardFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Member ID of the RPS image; the board looks up the RPS descriptor by it, and `--break
// member-crc:0x01000003` damages that same member.
const uint32_t kRpsId = 0x01000003;

// Adapts a byte vector to the read callback of `PACKAGE_FILE_READER`, so the loader fetches bytes
// on demand as if from a file.
struct MemoryFile {
  const Bytes *bytes;
  static INT32 ReadAt(VOID *context, UINT32 offset, VOID *destination, UINT32 length) {
    const Bytes &b = *static_cast<MemoryFile *>(context)->bytes;
    // The sum is taken in 64 bits so a large offset cannot wrap around. For example, offset
    // 0xFFFFFFF0 with length 0x20 gives 0x100000010, which is past the end and returns -1 instead
    // of copying.
    if (uint64_t(offset) + length > b.size()) return -1;
    std::memcpy(destination, b.data() + offset, length);
    return 0;
  }
};

class CcpackFirmwareTest : public simtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // These globals, read by the firmware code, get the same fixed values at the start of every
    // test, so no test depends on what an earlier one left behind.
    gRpsFileId = 3;
    gBoardTypeFileId = 1;
    gBiosLogMode = 0;  // console only: these tests are about the package checks, not the boot log
    ASSERT_EQ(SharedAreaInit(0xC0000000u), EFI_SUCCESS);
    // `mkdtemp` rewrites the `XXXXXX` in place, so `pattern` itself becomes the new directory's
    // path.
    char pattern[] = "/tmp/ccpack-fw-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The RPS input is 3000 'k' bytes followed by a 12-character tail, 3012 bytes in all. The base
    // BIOS input is 500 'b' bytes.
    std::ofstream(dir + "/os", std::ios::binary) << std::string(3000, 'k') << "end of image";
    std::ofstream(dir + "/bios", std::ios::binary) << std::string(500, 'b');
  }
  void TearDown() override {
    // Deletes the whole temporary directory, with its inputs and p.cc, before the base fixture
    // tears down the board.
    std::filesystem::remove_all(dir);
    BoardTest::TearDown();
  }

  // ccpack build with the given options over an RPS image, a base BIOS and
  // a board list for board 1452.
  Bytes Build(const std::string &options) {
    // The test's options go before the members. The RPS is compressed with LZMA and the board list
    // names only 1452, which the board-type checks below rely on. Tool errors on stderr are
    // discarded.
    std::string command = std::string(CCPACK_PATH) + " build -o " + dir + "/p.cc " + options + " rps/lzma=" + dir +
                          "/os basebios=" + dir + "/bios boardtype=1452 2>/dev/null";
    int status = std::system(command.c_str());
    // `system` returns a wait status, decoded here. A failure is only an EXPECT, so the file is
    // still read and the checks that follow fail on whatever p.cc holds.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream in(dir + "/p.cc", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Returns either an address inside p's buffer or one of the `RPS_FILE_*` error codes compared in
  // the defect test.
  UINTN RpsAddress(const Bytes &p) { return getRPSFileAddr(p.data(), UINT32(p.size())); }

  // The extension as the streaming boot-file reader loads it.
  INT32 LoadExtension(const Bytes &p, UINT32 *count) {
    // Only the main header is copied into the zeroed image. Every other byte the loader needs must
    // come through the reader callback, as it would when streaming from flash.
    image.assign(p.size(), 0);
    std::memcpy(image.data(), p.data(), sizeof(LOAD_FILE_HEADER_S));
    // `file` lives on this stack frame, and `reader` points at it, so the reader is valid only for
    // the duration of this call.
    MemoryFile file{&p};
    PACKAGE_FILE_READER reader = {MemoryFile::ReadAt, &file};
    const LOAD_FILE_DESC_S *descriptors = nullptr;
    return PackageLoadExtension(reinterpret_cast<const LOAD_FILE_HEADER_S *>(image.data()), image.data(),
                                UINT32(image.size()), &reader, &descriptors, count);
  }

  std::string dir;
  // Kept as a member so the buffer handed to `PackageLoadExtension` outlives each call; it is
  // resized for each package.
  Bytes image;
};

TEST_F(CcpackFirmwareTest, PlainAndExtensionPackagesPassEveryCheck) {
  // The same checks run on a package with every member in the main table and on one where
  // `--extension` moves them all into the extension table.
  for (const char *options : {"", "--extension"}) {
    SCOPED_TRACE(options);
    Bytes p = Build(options);
    const LOAD_FILE_HEADER_S *header = nullptr;
    const LOAD_FILE_DESC_S *ext = nullptr;
    UINT32 extCount = 0;
    ASSERT_EQ(GetExtFileDescription(p.data(), UINT32(p.size()), &header, &ext, &extCount), 0);
    // With `--extension`, all three members (RPS, base BIOS, board list) are descriptors in the
    // extension table; without it the count stays 0.
    EXPECT_EQ(extCount, std::string(options).empty() ? 0u : 3u);
    EXPECT_EQ(PackageExpectedLength(header), p.size());

    const LOAD_FILE_DESC_S *rps = PackageFindFile(header, ext, extCount, kRpsId, FALSE);
    ASSERT_NE(rps, nullptr);
    // The RPS address must equal the package start plus the descriptor's big-endian
    // `ulFileOffset`, whether that descriptor came from the main or the extension table.
    EXPECT_EQ(RpsAddress(p), UINTN(p.data() + BYTE_SWAP32(rps->ulFileOffset)));

    // The board list holds only 1452, so that board passes with 0 and board 1461 is refused with
    // -1.
    board->boardId->SetValue(1452);
    EXPECT_EQ(CheckBoardTypeFile(p.data(), UINT32(p.size())), 0);
    board->boardId->SetValue(1461);
    EXPECT_EQ(CheckBoardTypeFile(p.data(), UINT32(p.size())), -1);

    // Starts at 99 so the check proves the loader wrote the count; for the plain package it must
    // become 0.
    UINT32 loaded = 99;
    EXPECT_EQ(LoadExtension(p, &loaded), 0);
    EXPECT_EQ(loaded, extCount);
  }
}

TEST_F(CcpackFirmwareTest, EachDefectIsRefusedByItsCheck) {
  // With a bad main header CRC, the RPS lookup reports the file as not found. With a bad CRC on
  // the RPS member alone, it reports a length or CRC error.
  EXPECT_EQ(RpsAddress(Build("--break header-crc")), UINTN(RPS_FILE_NOT_FOUND));
  EXPECT_EQ(RpsAddress(Build("--break member-crc:0x01000003")), UINTN(RPS_FILE_LENGTH_OR_CRC_ERROR));
  // The board ID is set to the one the list names, so the -1 below can only come from the damaged
  // board-list CRC, not from a board mismatch.
  board->boardId->SetValue(1452);
  Bytes boardListBroken = Build("--extension --break member-crc:0x09000001");
  EXPECT_EQ(CheckBoardTypeFile(boardListBroken.data(), UINT32(boardListBroken.size())), -1);

  UINT32 count = 0;
  Bytes tableBroken = Build("--extension --break ext-table-crc");
  EXPECT_EQ(LoadExtension(tableBroken, &count), -1);
  // The loader must also explain the refusal on the console, not just return -1.
  EXPECT_NE(Console().find("The sub header file CRC"), std::string::npos) << Console();

  Bytes lengthBroken = Build("--break length-off-by-one");
  // The tool writes a header that claims one byte more than the file actually holds.
  EXPECT_EQ(PackageExpectedLength(reinterpret_cast<const LOAD_FILE_HEADER_S *>(lengthBroken.data())),
            lengthBroken.size() + 1);
}

}  // namespace

namespace {

// One FPGA member per board ID, each compressed another way, some in the
// extension table: every board finds its own and expands it.
TEST_F(CcpackFirmwareTest, CarriesOneFpgaMemberPerBoardEachFoundAndExpandedByItsBoard) {
  // Each entry gives the member ID, its build modifiers (compression, optional `/ext`, version
  // vN), and the board ID and straps passed to the board's selection. Boards 1461/0x1C and
  // 1461/0x3C show that two members for the same board ID are told apart by their straps.
  struct {
    uint32_t fileId;
    const char *modifiers;
    uint16_t boardId;
    uint32_t straps;
  } const members[] = {{0x10000011, "/lzma/v1", 1452, 0}, {0x10000012, "/zlib/v2", 1461, 0x1C},
                       {0x10000013, "/lzw/v3", 1462, 0}, {0x10000015, "/lzma/ext/v4", 1461, 0x3C},
                       {0x10000017, "/lzw12/ext/v5", 1477, 0}};
  std::string options;
  for (const auto &m : members) {
    std::string file = dir + "/logic-" + std::to_string(m.fileId);
    // Each file is 2000 copies of the ID's low byte followed by the ID in decimal, so the expanded
    // content identifies its member.
    std::ofstream(file, std::ios::binary) << std::string(2000, char(m.fileId)) << m.fileId;
    char id[16];
    // Formats the ID as `0x` plus eight hex digits: ten characters plus NUL, which fits in 16.
    std::snprintf(id, sizeof(id), "0x%08X", m.fileId);
    options += std::string(" fpga:") + id + m.modifiers + "=" + file;
  }
  Bytes p = Build(options);
  const LOAD_FILE_HEADER_S *header = nullptr;
  const LOAD_FILE_DESC_S *ext = nullptr;
  UINT32 extCount = 0;
  ASSERT_EQ(GetExtFileDescription(p.data(), UINT32(p.size()), &header, &ext, &extCount), 0);
  // Exactly the two `/ext` entries, 0x10000015 and 0x10000017, land in the extension table.
  EXPECT_EQ(extCount, 2u);
  for (const auto &m : members) {
    SCOPED_TRACE(m.fileId);
    UINT32 chosen = BoardFpgaFileIdFor(m.boardId, m.straps, 0xFFFFFFFFu);
    ASSERT_EQ(chosen, m.fileId);
    const LOAD_FILE_DESC_S *desc = PackageFindFile(header, ext, extCount, chosen, FALSE);
    ASSERT_NE(desc, nullptr);
    const uint8_t *member = p.data() + BYTE_SWAP32(desc->ulFileOffset);
    // `&m - members` is the entry's index, so index 0 expects version byte 1 from `/v1` and index
    // 4 expects 5 from `/v5`.
    EXPECT_EQ(member[0x00F], uint8_t(&m - members + 1)) << "version byte";
    Bytes expanded(0x400000);
    UINT32 length = 0;
    // The body length is read big-endian at 0x154 of the program header, and the body starts at
    // 0x160 (352), right after that header. Output is limited to the 4 MiB buffer, and success is
    // 1.
    ASSERT_EQ(bUnzipPlus(PackageReadBe32(member + 0x154), member + 0x160, expanded.data(), &length, 0x400000, 3),
              1u);
    expanded.resize(length);
    std::string expected = std::string(2000, char(m.fileId)) + std::to_string(m.fileId);
    EXPECT_EQ(std::string(expanded.begin(), expanded.end()), expected);
  }
}

}  // namespace
