// ccpack as users run it: packages built from small members are read back
// byte by byte the way the board reads them, compressed bodies are expanded
// the way the board's decompression front end expands them, and `info`
// must name every broken rule.
#include <gtest/gtest.h>

#include "Support/RunProgram.h"
#include <lzma.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The main header is 0x20 bytes of fields plus 256 slots of 24 bytes, which ends at 0x1820. A
// 4-byte CRC word follows, giving 0x1824.
const uint32_t kHeaderSize = 0x1824;
// Each member starts with a 352-byte (0x160) program header. Its body length is at 0x154, the body
// CRC at 0x158 and the compression type at 0x15C.
const uint32_t kProgramHeader = 352;
// IDs ccpack gives the member kinds `rps`, `basebios`, `extbios` and `boardtype`; `info` prints
// them next to those names.
const uint32_t kRpsId = 0x01000003;
const uint32_t kBaseBiosId = 0x05000001;
const uint32_t kExtBiosId = 0x06000002;
const uint32_t kBoardTypeId = 0x09000001;

using simtest::RunResult;

// Only standard output reaches `out`, so usage lines written to standard error are not seen here.
RunResult RunCcpack(const std::string &args) { return simtest::RunProgram(CCPACK_PATH, args); }
// The same with standard error in out.
RunResult RunCcpackWithErrors(const std::string &args) {
  // Runs through `sh -c` so `2>&1` can merge the streams. The whole command is wrapped in single
  // quotes for the shell.
  return simtest::RunProgram("/bin/sh", std::string("-c '") + CCPACK_PATH + " " + args + " 2>&1'");
}

// CRC-16/XMODEM bit by bit, independent of the firmware's table.
uint16_t ReferenceCrc16(const uint8_t *data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; i++) {
    crc ^= uint16_t(data[i] << 8);
    for (int bit = 0; bit < 8; bit++) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Reads a big-endian word. There is no bounds check, so callers must keep `at + 4` within the
// buffer.
uint32_t Be32(const Bytes &b, uint64_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
void PutBe32(Bytes *b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Little-endian, used for board-list entries and the LZMA dictionary size.
uint32_t Le32(const Bytes &b, uint64_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Checks the half-open range [from, to).
bool AllZero(const Bytes &b, uint64_t from, uint64_t to) {
  for (uint64_t i = from; i < to; i++) {
    if (b[i] != 0) return false;
  }
  return true;
}

// One 24-byte table entry: ID, offset, length and CRC as big-endian words, followed by 8 bytes
// that ccpack leaves zero.
struct Slot {
  uint32_t id, offset, length, crc;
};
Slot SlotAt(const Bytes &b, uint64_t at) { return {Be32(b, at), Be32(b, at + 4), Be32(b, at + 8), Be32(b, at + 12)}; }
// The main table starts at 0x20, so slot i sits at 0x20 + 24·i; slot 255 is at 0x1808.
Slot MainSlot(const Bytes &b, uint32_t index) { return SlotAt(b, 0x20 + 24 * index); }

// The body is the `length` bytes that follow the 352-byte program header, with the length read at
// 0x154.
Bytes BodyOf(const Bytes &package, uint32_t memberOffset) {
  uint32_t length = Be32(package, memberOffset + 0x154);
  auto start = package.begin() + memberOffset + kProgramHeader;
  return Bytes(start, start + length);
}

// Deterministic test data.
Bytes TextData(size_t size) {
  static const char *const kWords[] = {"package ", "header ", "slot ", "member ", "crc ", "boot ", "flash ", "\n"};
  Bytes out;
  uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    const char *word = kWords[(state >> 16) % 8];
    out.insert(out.end(), word, word + std::strlen(word));
  }
  out.resize(size);
  return out;
}
// Takes the top byte of a different generator, giving data that barely compresses.
Bytes NoiseData(size_t size) {
  Bytes out(size);
  uint32_t state = 777;
  for (uint8_t &b : out) {
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 24);
  }
  return out;
}

// Where one member was found: its ID, which table holds it, and the offset of its program header.
struct PackageMemberView {
  uint32_t id;
  bool inExtension;
  uint32_t offset;
};

// Walks a package as the board does (main header, then the extension
// validated step by step as the boot-file reader does), checking every
// length and CRC. Returns the members in table order.
std::vector<PackageMemberView> WalkPackage(const Bytes &p) {
  // Findings are EXPECTs rather than ASSERTs so one walk reports every mismatch. The walk stops
  // early only where reading further would leave the buffer.
  std::vector<PackageMemberView> members;
  EXPECT_GE(p.size(), kHeaderSize);
  if (p.size() < kHeaderSize) return members;
  // The CRC-16 is stored as a 32-bit big-endian word, so the word matches only if its upper half
  // is zero.
  EXPECT_EQ(Be32(p, 0x1820), ReferenceCrc16(p.data(), 0x1820)) << "main header CRC, upper half zero";
  uint64_t sum = 0;
  // Slot 255 counts too: when it is the extension entry, its length covers the extension file and
  // every member behind it.
  for (uint32_t i = 0; i < 256; i++) sum += MainSlot(p, i).length;
  EXPECT_EQ(kHeaderSize + sum, p.size()) << "0x1824 + sum of ulFileLen";

  auto checkMember = [&](const Slot &s, bool inExtension) {
    EXPECT_LE(uint64_t(s.offset) + s.length, p.size());
    // Members that run past the end or are too short to hold a program header get no further
    // checks, so later reads stay inside the buffer.
    if (uint64_t(s.offset) + s.length > p.size() || s.length < kProgramHeader) return;
    EXPECT_EQ(Be32(p, s.offset + 0x008), s.id) << "program header ID";
    uint32_t bodyLength = Be32(p, s.offset + 0x154);
    EXPECT_EQ(bodyLength + kProgramHeader, s.length);
    EXPECT_EQ(Be32(p, s.offset + 0x158), ReferenceCrc16(p.data() + s.offset + kProgramHeader, bodyLength));
    // The program header CRC covers bytes 8 to 351, which is 352 − 8 = 344 bytes; bytes 0 to 3
    // must be zero. Among bytes 0x08 to 0x13, the ID is at 0x08 and the version word at 0x0C;
    // everything else up to 0x153 must be zero.
    EXPECT_EQ(Be32(p, s.offset + 0x004), ReferenceCrc16(p.data() + s.offset + 8, 344)) << "program header CRC";
    EXPECT_TRUE(AllZero(p, s.offset, s.offset + 4));
    EXPECT_TRUE(AllZero(p, s.offset + 0x14, s.offset + 0x154)) << "unread program header bytes are zero";
    members.push_back({s.id, inExtension, s.offset});
  };

  uint32_t fileNum = Be32(p, 0x04);
  Slot entry = MainSlot(p, 255);
  // An extension exists only when `ulFileNum` is 256 and slot 255 carries the marker 0xABEF. Only
  // then do the main slots stop at 254.
  bool hasExtension = fileNum == 256 && entry.id == 0xABEF;
  uint32_t mainSlots = hasExtension ? 255 : fileNum;
  for (uint32_t i = 0; i < mainSlots; i++) {
    Slot s = MainSlot(p, i);
    // An entry with ID 0 and length 0 is an unused slot.
    if (s.id == 0 && s.length == 0) continue;
    checkMember(s, false);
  }
  if (!hasExtension) return members;

  // Step by step as the boot-file reader validates an extension.
  uint64_t e = entry.offset;
  // The extension file's program header carries ID 0x12CD, and its body CRC must equal the CRC
  // field of slot 255.
  EXPECT_EQ(Be32(p, e + 0x008), 0x12CDu);
  EXPECT_EQ(Be32(p, e + 0x158), entry.crc);
  EXPECT_EQ(Be32(p, e + 0x004), ReferenceCrc16(p.data() + e + 8, 344));
  uint32_t count = Be32(p, e + 0x010);
  // The table body repeats the descriptor count at offset 4, and it must equal the count in the
  // header at 0x010.
  EXPECT_EQ(Be32(p, e + kProgramHeader + 4), count);
  // The table is a 32-byte head followed by `count` 24-byte descriptors, with the CRC word right
  // after. For example, count 3 gives 32 + 72 = 104 bytes, so the CRC sits at e + 352 + 104.
  uint64_t crcAt = e + kProgramHeader + 32 + 24ull * count;
  EXPECT_EQ(Be32(p, crcAt), ReferenceCrc16(p.data() + e + kProgramHeader, 32 + 24 * count));
  // The body is exactly the table plus its 4-byte CRC word: 36 + 24·count.
  EXPECT_EQ(Be32(p, e + 0x154), 36 + 24 * count) << "extension body is the table";
  EXPECT_EQ(uint64_t(entry.offset) + entry.length, p.size()) << "slot 255 covers everything behind it";
  // The descriptors start at e + 0x180, which is e + 352 + 32.
  for (uint32_t i = 0; i < count; i++) checkMember(SlotAt(p, e + 0x180 + 24 * i), true);
  return members;
}

class CcpackTest : public testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` rewrites the pattern in place, so each test gets its own fresh directory.
    char pattern[] = "/tmp/ccpack-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Path(const std::string &name) const { return dir + "/" + name; }
  // Returns the path, so calls can be spliced straight into a command line.
  std::string Write(const std::string &name, const Bytes &data) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return Path(name);
  }
  Bytes Read(const std::string &name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Builds OUT from the arguments and fails the test unless ccpack says 0.
  Bytes Build(const std::string &args, const std::string &out = "p.cc") {
    RunResult r = RunCcpack("build -o " + Path(out) + " " + args);
    EXPECT_EQ(r.exitCode, 0) << args;
    return Read(out);
  }

  std::string dir;
};

TEST(CcpackCrcTest, ReferenceCrcIsXmodem) {
  const char *check = "123456789";
  EXPECT_EQ(ReferenceCrc16(reinterpret_cast<const uint8_t *>(check), 9), 0x31C3);
}

TEST_F(CcpackTest, PlainPackageRoundTrip) {
  Bytes os = TextData(5000), ext = NoiseData(777), logic = NoiseData(333), cpld = TextData(100);
  // Six members in command-line order: `fpga` and `cpld` with versions, a member given only by the
  // raw ID 0x10000007, and a board list written in both decimal and hex.
  std::string args = "rps=" + Write("os", os) + " extbios=" + Write("ext", ext) + " fpga:0x10000011/v7=" +
                     Write("logic", logic) + " cpld:0x1100000C/v0x21=" + Write("cpld", cpld) +
                     " 0x10000007=" + Write("raw", os) + " boardtype=1452,1461,0x5c4";
  Bytes p = Build(args);

  EXPECT_EQ(Be32(p, 0x04), 6u);
  // The bytes before `ulFileNum` and those between it and the slot table at 0x20 are zero.
  EXPECT_TRUE(AllZero(p, 0, 4));
  EXPECT_TRUE(AllZero(p, 8, 0x20));
  const uint32_t ids[] = {kRpsId, kExtBiosId, 0x10000011, 0x1100000C, 0x10000007, kBoardTypeId};
  const Bytes *bodies[] = {&os, &ext, &logic, &cpld, &os};
  uint32_t expectedOffset = kHeaderSize;
  for (uint32_t i = 0; i < 6; i++) {
    Slot s = MainSlot(p, i);
    EXPECT_EQ(s.id, ids[i]);
    EXPECT_EQ(s.offset, expectedOffset) << "members lie one after another";
    EXPECT_TRUE(AllZero(p, 0x20 + 24 * i + 16, 0x20 + 24 * i + 24));
    // The board list is generated by ccpack, so it has no input file to compare against.
    if (i < 5) {
      EXPECT_EQ(BodyOf(p, s.offset), *bodies[i]);
    }
    // Without a compression modifier, the type field stays 0.
    EXPECT_EQ(Be32(p, s.offset + 0x15C), 0u) << "stored uncompressed";
    expectedOffset += s.length;
  }
  for (uint32_t i = 6; i < 256; i++) EXPECT_TRUE(AllZero(p, 0x20 + 24 * i, 0x20 + 24 * i + 24));
  EXPECT_EQ(WalkPackage(p).size(), 6u);

  EXPECT_EQ(p[MainSlot(p, 2).offset + 0x00F], 7) << "logic version byte";
  // `/v0x21` sets the whole version word at 0x0C, while `/v7` above set only the byte at 0x0F.
  EXPECT_EQ(Be32(p, MainSlot(p, 3).offset + 0x00C), 0x21u);
  Bytes boards = BodyOf(p, MainSlot(p, 5).offset);
  ASSERT_EQ(boards.size(), 12u);
  EXPECT_EQ(Le32(boards, 0), 1452u);
  EXPECT_EQ(Le32(boards, 4), 1461u);
  // The command-line value 0x5c4 is stored as a number: 5·256 + 12·16 + 4 = 1476.
  EXPECT_EQ(Le32(boards, 8), 1476u);

  RunResult info = RunCcpack("info " + Path("p.cc"));
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("header: ulFileNum 6, CRC stored"), std::string::npos) << info.out;
  for (const char *name : {"rps", "extbios", "fpga", "logic", "boardtype"}) {
    EXPECT_NE(info.out.find(name), std::string::npos) << name;
  }
  EXPECT_NE(info.out.find("0x00000021"), std::string::npos) << "version word shown";
  EXPECT_EQ(info.out.find("INCONSISTENT"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nresult: consistent\n"), std::string::npos);
}

// Describes one extension layout. `expectedMain` is how many members stay in the main table.
struct ExtensionCase {
  const char *name;
  const char *buildOptions;
  const char *baseBiosModifier;
  size_t extraMembers;  // raw members 0x20000000.. appended
  size_t expectedMain;
};
// Lets gtest show the case's name instead of its bytes in failure messages.
void PrintTo(const ExtensionCase &c, std::ostream *os) { *os << c.name; }


class CcpackExtensionTest : public CcpackTest, public testing::WithParamInterface<ExtensionCase> {};

TEST_P(CcpackExtensionTest, ExtensionTableRoundTrip) {
  const ExtensionCase &c = GetParam();
  std::string args = std::string(c.buildOptions) + " rps=" + Write("os", TextData(900)) + " basebios" +
                     c.baseBiosModifier + "=" + Write("b", NoiseData(50)) + " boardtype=1452";
  std::string small = Write("small", TextData(40));
  // Extra IDs are written in decimal, starting at 536870912 (0x20000000), and all share one
  // 40-byte file.
  for (size_t i = 0; i < c.extraMembers; i++) args += " " + std::to_string(0x20000000 + i) + "=" + small;
  Bytes p = Build(args);

  std::vector<PackageMemberView> members = WalkPackage(p);
  // Three base members: RPS, base BIOS and board list.
  size_t total = 3 + c.extraMembers;
  ASSERT_EQ(members.size(), total);
  size_t mainCount = 0;
  for (const PackageMemberView &m : members) mainCount += m.inExtension ? 0 : 1;
  EXPECT_EQ(mainCount, c.expectedMain);
  // Any layout with an extension fills the main table to 256 entries, with the 0xABEF marker in
  // slot 255.
  EXPECT_EQ(Be32(p, 0x04), 256u);
  EXPECT_EQ(MainSlot(p, 255).id, 0xABEFu);
  // The extension file follows the main-table members.
  uint32_t afterMain = kHeaderSize;
  // The extension file must start right where the members of slots 0 to 254 end.
  for (uint32_t i = 0; i < 255; i++) afterMain += MainSlot(p, i).length;
  EXPECT_EQ(MainSlot(p, 255).offset, afterMain);

  RunResult info = RunCcpack("info " + Path("p.cc"));
  EXPECT_EQ(info.exitCode, 0) << info.out;
  // The extension table's count is the number of members not in the main table.
  EXPECT_NE(info.out.find("extension file: ID 0x000012CD, ulExtFileNum " + std::to_string(total - c.expectedMain)),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\nresult: consistent\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CcpackExtensionTest,
                         testing::Values(ExtensionCase{"AllByOption", "--extension", "", 0, 0},
                                         ExtensionCase{"OneMarked", "", "/ext", 0, 2},
                                         ExtensionCase{"MoreThan255", "", "", 297, 255}),
                         [](const testing::TestParamInfo<ExtensionCase> &info) { return info.param.name; });

TEST_F(CcpackTest, MoreThan255MembersKeepGivenOrder) {
  std::string args;
  // IDs 0x30000000 to 0x3000012B, with files m0 to m6 reused (10 to 16 bytes each). Each `Write`
  // rewrites the same content for its name.
  for (int i = 0; i < 300; i++) args += " " + std::to_string(0x30000000 + i) + "=" + Write("m" + std::to_string(i % 7), TextData(10 + i % 7));
  Bytes p = Build(args);
  std::vector<PackageMemberView> members = WalkPackage(p);
  ASSERT_EQ(members.size(), 300u);
  for (int i = 0; i < 300; i++) {
    EXPECT_EQ(members[i].id, uint32_t(0x30000000 + i));
    // The first 255 members fill the main table; from member 255 on, they follow in the extension
    // table, still in the order given.
    EXPECT_EQ(members[i].inExtension, i >= 255);
  }
}

struct DefectCase {
  const char *name;
  const char *buildOptions;
  // `info` must print exactly these findings and no others.
  std::vector<std::string> expected;  // each must appear as an INCONSISTENT line
};
void PrintTo(const DefectCase &c, std::ostream *os) { *os << c.name; }


class CcpackDefectTest : public CcpackTest, public testing::WithParamInterface<DefectCase> {};

TEST_P(CcpackDefectTest, InfoNamesTheDefect) {
  const DefectCase &c = GetParam();
  std::string members =
      " rps=" + Write("os", TextData(3000)) + " basebios=" + Write("b", NoiseData(100)) + " boardtype=1452";
  Build(std::string(c.buildOptions) + members);
  RunResult info = RunCcpack("info " + Path("p.cc"));
  // `info` exits 1 whenever it finds an inconsistency.
  EXPECT_EQ(info.exitCode, 1) << info.out;
  size_t lines = 0;
  // Counts every finding line; searching again from `at + 1` moves past the match just found.
  for (size_t at = info.out.find("INCONSISTENT: "); at != std::string::npos; at = info.out.find("INCONSISTENT: ", at + 1)) {
    lines++;
  }
  EXPECT_EQ(lines, c.expected.size()) << info.out;
  for (const std::string &text : c.expected) {
    EXPECT_NE(info.out.find("INCONSISTENT: " + text), std::string::npos) << text << "\n" << info.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CcpackDefectTest,
    testing::Values(
        DefectCase{"HeaderCrc", "--break header-crc", {"header CRC stored"}},
        DefectCase{"MemberCrc", "--break member-crc:0x05000001", {"slot 1 (0x05000001 basebios): body CRC stored"}},
        DefectCase{"MemberCrcInExtension",
                   "--extension --break member-crc:0x09000001",
                   {"extension descriptor 2 (0x09000001 boardtype): body CRC stored"}},
        DefectCase{"ExtTableCrc", "--extension --break ext-table-crc", {"extension table CRC stored"}},
        DefectCase{"LengthOffByOne",
                   "--break length-off-by-one",
                   {"slot 0 (0x01000003 rps): ulFileLen", "package length: 0x1824 + sum of ulFileLen"}},
        DefectCase{"LengthOffByOneAllInExtension",
                   "--extension --break length-off-by-one",
                   {"package length: 0x1824 + sum of ulFileLen"}},
        DefectCase{"TwoAtOnce",
                   "--break header-crc --break member-crc:0x01000003",
                   {"header CRC stored", "slot 0 (0x01000003 rps): body CRC stored"}}),
    [](const testing::TestParamInfo<DefectCase> &info) { return info.param.name; });

// Damage ccpack cannot make on purpose: info must still name it.
struct DamageCase {
  const char *name;
  // Edits the built bytes before `info` reads them, reproducing damage the tool's `--break`
  // options cannot make.
  std::function<void(Bytes *)> damage;  // applied to an extension package
  std::string expected;
};
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }


// Recomputes the main header CRC after an edit, so only the intended fault remains.
void ResealHeader(Bytes *p) { PutBe32(p, 0x1820, ReferenceCrc16(p->data(), 0x1820)); }
uint32_t ExtensionOffset(const Bytes &p) { return MainSlot(p, 255).offset; }

class CcpackDamageTest : public CcpackTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(CcpackDamageTest, InfoNamesTheDamage) {
  // `/ext` on the base BIOS gives the package an extension holding one descriptor. The
  // expectations below depend on that count of 1.
  Build("rps=" + Write("os", TextData(2000)) + " basebios/ext=" + Write("b", NoiseData(64)));
  Bytes p = Read("p.cc");
  GetParam().damage(&p);
  Write("d.cc", p);
  RunResult info = RunCcpack("info " + Path("d.cc"));
  EXPECT_EQ(info.exitCode, 1) << info.out;
  EXPECT_NE(info.out.find("INCONSISTENT: " + GetParam().expected), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CcpackDamageTest,
    testing::Values(
        DamageCase{"HeaderCrcUpperHalf",
                   [](Bytes *p) { (*p)[0x1820] = 1; },
                   "header CRC field 0x01"},
        DamageCase{"FileNumAbove256",
                   [](Bytes *p) {
                     PutBe32(p, 4, 257);
                     ResealHeader(p);
                   },
                   "ulFileNum 257 is above 256"},
        DamageCase{"ExtensionFileId",
                   [](Bytes *p) { PutBe32(p, ExtensionOffset(*p) + 8, 0x12CE); },
                   "extension file ID 0x000012CE"},
        DamageCase{"ExtensionEntryCrc",
                   [](Bytes *p) {
                     // Flips one bit of the CRC field in slot 255, then reseals the header so only
                     // the mismatch with the extension file's body CRC remains.
                     PutBe32(p, 0x20 + 24 * 255 + 12, Be32(*p, 0x20 + 24 * 255 + 12) ^ 0x10);
                     ResealHeader(p);
                   },
                   "extension entry CRC"},
        DamageCase{"ExtensionHeaderCrc",
                   [](Bytes *p) { (*p)[ExtensionOffset(*p) + 0x20] ^= 1; },
                   "extension file header CRC stored"},
        DamageCase{"ExtensionCountDiffers",
                   [](Bytes *p) { PutBe32(p, ExtensionOffset(*p) + kProgramHeader + 4, 2); },
                   "extension table count 2 differs from ulExtFileNum 1"},
        DamageCase{"MemberOffsetPastEnd",
                   [](Bytes *p) {
                     // Slot 0's offset field is set to the file size, so its program header would
                     // start right at the end.
                     PutBe32(p, 0x20 + 4, uint32_t(p->size()));
                     ResealHeader(p);
                   },
                   "slot 0 (0x01000003 rps): program header at"},
        DamageCase{"BodyLengthPastEnd",
                   [](Bytes *p) { PutBe32(p, kHeaderSize + 0x154, 0xFFFFFFF0u); },
                   "slot 0 (0x01000003 rps): body of 0xFFFFFFF0 bytes runs past the end"},
        DamageCase{"Truncated", [](Bytes *p) { p->pop_back(); }, "package length"},
        DamageCase{"ShorterThanHeader", [](Bytes *p) { p->resize(0x1000); }, "the file is shorter than the main header"}),
    [](const testing::TestParamInfo<DamageCase> &info) { return info.param.name; });

// --- Expansion the way the board's decompression front end does it. ---

// inflate: byte 0 is 8, a zlib stream from byte 1, told 3 bytes less than
// the whole so that it stops inside the trailer.
bool BoardInflate(const Bytes &body, size_t expected, Bytes *out) {
  // `windowBits` 15 expects a zlib header and trailer. Starting at byte 1 with size − 3 bytes
  // leaves the last two bytes of the 4-byte trailer unread, so `Z_OK` counts as success as well as
  // `Z_STREAM_END`.
  if (body.size() < 4 || body[0] != 8) return false;
  z_stream stream{};
  if (inflateInit2(&stream, 15) != Z_OK) return false;
  // The buffer has 64 spare bytes, so output longer than expected shows up as a mismatch rather
  // than being silently cut off.
  out->assign(expected + 64, 0);
  stream.next_in = const_cast<Bytef *>(body.data() + 1);
  stream.avail_in = uInt(body.size() - 3);
  stream.next_out = out->data();
  stream.avail_out = uInt(out->size());
  int result = inflate(&stream, Z_NO_FLUSH);
  out->resize(stream.total_out);
  inflateEnd(&stream);
  return result == Z_OK || result == Z_STREAM_END;
}

// LZMA "alone": properties byte, dictionary size, 64-bit size, stream from
// byte 13; decoded for exactly the stored size.
bool BoardLzma(const Bytes &body, Bytes *out) {
  // The properties byte is (pb·5 + lp)·9 + lc, so valid values are below 9·5·5 = 225. For example,
  // 0x5D = 93 gives lc 3, lp 0, pb 2. The size is 64-bit little-endian at bytes 5 to 12 and must
  // fit in 32 bits.
  if (body.size() < 13 || body[0] >= 225) return false;
  uint64_t size = 0;
  for (int i = 0; i < 8; i++) size |= uint64_t(body[5 + i]) << (8 * i);
  if ((size >> 32) != 0) return false;
  lzma_options_lzma options{};
  options.lc = body[0] % 9;
  options.lp = (body[0] % 45) / 9;
  options.pb = body[0] / 45;
  options.dict_size = Le32(body, 1);
  if (options.dict_size < 4096) options.dict_size = 4096;
  // The `LZMA1EXT` filter with the size set stops decoding at exactly `size` bytes.
  lzma_set_ext_size(options, size);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
  out->assign(size_t(size), 0);
  stream.next_in = body.data() + 13;
  stream.avail_in = body.size() - 13;
  stream.next_out = out->data();
  stream.avail_out = out->size();
  lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  // Success also needs `avail_out` at 0, meaning the decoder produced the full stored size.
  bool ok = (result == LZMA_STREAM_END || result == LZMA_OK) && stream.avail_out == 0;
  lzma_end(&stream);
  return ok;
}

// The LZW decoder of the board, step by step: groups of code-width bytes,
// the rest of a group skipped when the width grows or after a clear code.
bool BoardLzw(const Bytes &in, size_t maxOut, Bytes *out) {
  // Header of the compress format: magic bytes 0x1F 0x9D, then a byte whose low five bits are the
  // maximum code width and whose bit 0x80 turns on block mode.
  if (in.size() < 3 || in[0] != 0x1F || in[1] != 0x9D) return false;
  const uint32_t maxBits = in[2] & 0x1F;
  const bool blockMode = (in[2] & 0x80) != 0;
  if (maxBits > 16) return false;
  const uint32_t maxMaxCode = 1u << maxBits;
  std::vector<uint16_t> prefix(65536, 0);
  std::vector<uint8_t> suffix(65536);
  for (uint32_t i = 0; i < 256; i++) suffix[i] = uint8_t(i);
  // In block mode, code 256 is the clear code, so the first new table entry is 257.
  uint32_t bits = 9, maxCode = 511, freeCode = blockMode ? 257 : 256;
  size_t pos = 3;
  uint8_t group[16];
  uint32_t groupBits = 0, offset = 0;
  bool clearPending = false;
  auto nextCode = [&]() -> int64_t {
    // A new group is read when the current one is used up, when the width grows because `freeCode`
    // passed `maxCode`, or after a clear code. Whatever remained of the old group is discarded.
    if (clearPending || offset >= groupBits || freeCode > maxCode) {
      if (freeCode > maxCode) {
        bits++;
        // At the maximum width, `maxCode` is `1 << maxBits`. `freeCode` stops at that value, so
        // the width never grows beyond it.
        maxCode = bits == maxBits ? maxMaxCode : (1u << bits) - 1;
      }
      if (clearPending) {
        bits = 9;
        maxCode = 511;
        clearPending = false;
      }
      size_t take = std::min<size_t>(bits, in.size() - pos);
      if (take == 0) return -1;
      std::memcpy(group, in.data() + pos, take);
      pos += take;
      offset = 0;
      // A code may start only where all of its bits lie within the bytes read. A full 9-byte group
      // has 72 − 8 = 64 start positions, which is 8 codes; a final 3-byte group gives 24 − 8 = 16,
      // so codes start at bits 0 and 9.
      groupBits = uint32_t(take * 8) - (bits - 1);
    }
    uint32_t code = 0;
    // Codes are packed least significant bit first.
    for (uint32_t b = 0; b < bits; b++) code |= uint32_t((group[(offset + b) / 8] >> ((offset + b) % 8)) & 1) << b;
    offset += bits;
    return code;
  };
  out->clear();
  int64_t first = nextCode();
  // The first code must be a literal byte.
  if (first < 0 || first > 255) return false;
  uint32_t oldCode = uint32_t(first);
  uint8_t finChar = uint8_t(first);
  out->push_back(finChar);
  std::vector<uint8_t> stack;
  for (int64_t c = nextCode(); c >= 0; c = nextCode()) {
    uint32_t code = uint32_t(c);
    if (code == 256 && blockMode) {
      // After a clear code, the table restarts and the code that follows is read from a fresh
      // 9-bit group.
      freeCode = 256;
      clearPending = true;
      c = nextCode();
      if (c < 0) break;
      code = uint32_t(c);
    }
    uint32_t inCode = code;
    if (code > freeCode) return false;  // never written by a sound encoder
    // A code equal to `freeCode` (the KwKwK case) stands for the previous string plus that
    // string's first byte.
    if (code == freeCode) {
      stack.push_back(finChar);
      code = oldCode;
    }
    while (code >= 256) {
      stack.push_back(suffix[code]);
      code = prefix[code];
    }
    finChar = suffix[code];
    stack.push_back(finChar);
    while (!stack.empty()) {
      // Output is capped at the original size, so extra output is a failure rather than being
      // truncated.
      if (out->size() >= maxOut) return false;
      out->push_back(stack.back());
      stack.pop_back();
    }
    // New entries are added only until the table reaches `1 << maxBits` codes.
    if (freeCode < maxMaxCode) {
      prefix[freeCode] = uint16_t(oldCode);
      suffix[freeCode] = finChar;
      freeCode++;
    }
    oldCode = inCode;
  }
  return true;
}

// `modifier` follows `rps/` on the command line, and `type` is the value expected at 0x15C: 1 for
// zlib, 2 for LZW, 3 for LZMA.
struct CompressionCase {
  const char *name;
  const char *modifier;
  uint32_t type;
  std::function<Bytes()> data;
};
void PrintTo(const CompressionCase &c, std::ostream *os) { *os << c.name; }


class CcpackCompressionTest : public CcpackTest, public testing::WithParamInterface<CompressionCase> {};

TEST_P(CcpackCompressionTest, BodyExpandsAsTheBoardReadsIt) {
  const CompressionCase &c = GetParam();
  Bytes original = c.data();
  Bytes p = Build(std::string("rps/") + c.modifier + "=" + Write("os", original));
  ASSERT_EQ(WalkPackage(p).size(), 1u);
  uint32_t member = MainSlot(p, 0).offset;
  EXPECT_EQ(Be32(p, member + 0x15C), c.type) << "compression type field";
  Bytes body = BodyOf(p, member);
  Bytes expanded;
  switch (c.type) {
    case 1:
      ASSERT_TRUE(BoardInflate(body, original.size(), &expanded));
      break;
    case 2:
      ASSERT_TRUE(BoardLzw(body, original.size(), &expanded));
      // Plain `lzw` writes 0x90, which is block mode with width 16. `lzwN` writes 0x80 | N, with N
      // parsed from the characters after "lzw"; for example, `lzw10` gives 0x8A.
      EXPECT_EQ(body[2], std::string(c.modifier) == "lzw" ? 0x90 : 0x80 | std::stoi(c.modifier + 3));
      break;
    case 3:
      EXPECT_EQ(body[0], 0x5D) << "lc 3, lp 0, pb 2";
      ASSERT_TRUE(BoardLzma(body, &expanded));
      break;
  }
  EXPECT_EQ(expanded, original);
  EXPECT_EQ(RunCcpack("info " + Path("p.cc")).exitCode, 0);
}

// A single repeated byte makes the decoder meet a code equal to `freeCode` again and again.
Bytes Runs() { return Bytes(100000, 'a'); }  // KwKwK codes all the way
// 150000 bytes of text followed by 150000 bytes of noise.
Bytes Mixed() {
  Bytes b = TextData(150000);
  Bytes n = NoiseData(150000);
  b.insert(b.end(), n.begin(), n.end());
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Methods, CcpackCompressionTest,
    testing::Values(CompressionCase{"ZlibText", "zlib", 1, [] { return TextData(200000); }},
                    CompressionCase{"ZlibOneByte", "zlib", 1, [] { return Bytes{42}; }},
                    CompressionCase{"LzmaMixed", "lzma", 3, Mixed},
                    CompressionCase{"LzmaOneByte", "lzma", 3, [] { return Bytes{42}; }},
                    CompressionCase{"LzwText", "lzw", 2, [] { return TextData(300000); }},
                    CompressionCase{"LzwRuns", "lzw", 2, Runs},
                    CompressionCase{"LzwOneByte", "lzw", 2, [] { return Bytes{42}; }},
                    // Tables fill up: clear codes and restarts at 9 bits.
                    CompressionCase{"Lzw10Mixed", "lzw10", 2, Mixed},
                    CompressionCase{"Lzw16Noise", "lzw", 2, [] { return NoiseData(400000); }}),
    [](const testing::TestParamInfo<CompressionCase> &info) { return info.param.name; });

TEST_F(CcpackTest, MakeBiosPlacesTheVersion) {
  ASSERT_EQ(RunCcpack("make-bios --version 'BASE V1.0' -o " + Path("base.bin")).exitCode, 0);
  Bytes base = Read("base.bin");
  // The image is 1 MiB. The version text stands at offset 0, NUL-padded up to 256, and again at
  // 0xB0004 after four zero bytes. The default fill is 0xFF.
  ASSERT_EQ(base.size(), 0x100000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(base.data())), "BASE V1.0");
  EXPECT_TRUE(AllZero(base, 9, 256)) << "NUL-padded version text";
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(base.data() + 0xB0004), 9), "BASE V1.0");
  EXPECT_TRUE(AllZero(base, 0xB0000, 0xB0004));
  EXPECT_EQ(base[0x1000], 0xFF);
  EXPECT_EQ(base[0xFFFFF], 0xFF);

  ASSERT_EQ(RunCcpack("make-bios --version 'EXT release' --field V9.60.69 --fill 0 -o " + Path("ext.bin")).exitCode, 0);
  Bytes ext = Read("ext.bin");
  // `--field` places its value from 0xB0005, and `--fill 0` turns the fill bytes to zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ext.data() + 0xB0005), 7), "9.60.69");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ext.data())), "EXT release");
  EXPECT_EQ(ext[0x1000], 0);

  // Round trip through a package: the body is the image as written.
  Bytes p = Build("basebios=" + Path("base.bin") + " extbios=" + Path("ext.bin"));
  // No compression modifier is given, so each body must be the image file byte for byte.
  EXPECT_EQ(BodyOf(p, MainSlot(p, 0).offset), base);
  EXPECT_EQ(BodyOf(p, MainSlot(p, 1).offset), ext);
}

TEST_F(CcpackTest, MakeLogicWritesAMemberWithItsVersionByte) {
  ASSERT_EQ(RunCcpack("make-logic --version 0x5A --size 0x20000 -o " + Path("logic.bin")).exitCode, 0);
  Bytes logic = Read("logic.bin");
  ASSERT_GT(logic.size(), kProgramHeader);
  EXPECT_EQ(Be32(logic, 0x008), 0x10000011u);
  // The version is the low byte of the big-endian word at 0x0C, which is byte 0x0F. The default ID
  // is 0x10000011, and the body is LZMA-compressed (type 3) to expand to `--size` bytes.
  EXPECT_EQ(Be32(logic, 0x00C), 0x5Au) << "version byte at 0x00F, the rest of the word zero";
  EXPECT_EQ(Be32(logic, 0x154) + kProgramHeader, logic.size());
  EXPECT_EQ(Be32(logic, 0x158), ReferenceCrc16(logic.data() + kProgramHeader, logic.size() - kProgramHeader));
  EXPECT_EQ(Be32(logic, 0x15C), 3u);
  Bytes expanded;
  ASSERT_TRUE(BoardLzma(BodyOf(logic, 0), &expanded));
  EXPECT_EQ(expanded.size(), 0x20000u);

  ASSERT_EQ(RunCcpack("make-logic --version 3 --id 0x10000017 --compress none -o " + Path("plain.bin")).exitCode, 0);
  // `member=` takes a prebuilt program-header file as is; `member/ext=` places one in the
  // extension table.
  Bytes p = Build("rps=" + Write("os", TextData(100)) + " member=" + Path("logic.bin") + " member/ext=" +
                  Path("plain.bin"));
  std::vector<PackageMemberView> members = WalkPackage(p);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].id, 0x10000011u);
  EXPECT_EQ(p[members[1].offset + 0x00F], 0x5A);
  EXPECT_EQ(members[2].id, 0x10000017u);
  EXPECT_TRUE(members[2].inExtension);
  EXPECT_EQ(p[members[2].offset + 0x00F], 3);
  RunResult info = RunCcpack("info " + Path("p.cc"));
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("0x10000011  fpga       "), std::string::npos) << info.out;
}

// The board checks a member's program header CRC only for the extension
// file, so a changed version byte boots; info still shows the change.
TEST_F(CcpackTest, ChangedMemberHeaderIsAWarningThatKeepsThePackageConsistent) {
  ASSERT_EQ(RunCcpack("make-logic --version 2 --size 0x1000 -o " + Path("logic.bin")).exitCode, 0);
  Bytes p = Build("rps=" + Write("os", TextData(100)) + " member=" + Path("logic.bin"));
  RunResult intact = RunCcpack("info " + Path("p.cc"));
  EXPECT_EQ(intact.exitCode, 0) << intact.out;
  EXPECT_EQ(intact.out.find("WARNING"), std::string::npos) << intact.out;

  std::vector<PackageMemberView> members = WalkPackage(p);
  ASSERT_EQ(members.size(), 2u);
  // Flipping bit 0 turns 2 into 3. The stored program header CRC is now stale, which `info`
  // reports only as a warning.
  p[members[1].offset + 0x00F] ^= 0x01;  // version 2 becomes 3
  Write("p.cc", p);
  RunResult changed = RunCcpack("info " + Path("p.cc"));
  EXPECT_EQ(changed.exitCode, 0) << changed.out;
  EXPECT_NE(changed.out.find("WARNING: slot 1 (0x10000011 fpga): program header CRC stored"), std::string::npos)
      << changed.out;
  EXPECT_NE(changed.out.find("\nresult: consistent, 1 warning\n"), std::string::npos) << changed.out;
}

TEST_F(CcpackTest, UsageErrorsExitTwo) {
  std::string file = Write("f", TextData(10));
  std::string out = " -o " + Path("x.cc");
  // Each command is malformed in a different way, and every one must exit 2. `lzw9` is refused
  // here while `lzw10` builds elsewhere. Naming a defect that has no target in the package is
  // refused too.
  const std::string cases[] = {
      "",
      "frobnicate",
      "build rps=" + file,
      "build" + out,  // no members: a header-only package boots nothing
      "build" + out + " rps",
      "build" + out + " bogus=" + file,
      "build" + out + " fpga=" + file,
      "build" + out + " rps=" + Path("missing"),
      "build" + out + " rps/lzw9=" + file,
      "build" + out + " rps/gzip=" + file,
      "build" + out + " boardtype=1452,x",
      "build" + out + " member/lzma=" + file,
      "build" + out + " member=" + file,
      "build" + out + " --break bogus rps=" + file,
      "build" + out + " --break ext-table-crc rps=" + file,
      "build" + out + " --break member-crc:0x12345678 rps=" + file,
      "info",
      "info " + Path("missing"),
      "make-bios -o " + Path("b"),
      "make-bios --version " + std::string(256, 'v') + " -o " + Path("b"),
      "make-bios --version x --field 1234567890123 -o " + Path("b"),
      "make-logic --version 256 -o " + Path("l"),
      "make-logic --version 1 --size 0x400001 -o " + Path("l"),
  };
  for (const std::string &args : cases) EXPECT_EQ(RunCcpack(args).exitCode, 2) << args;
  // Every build case writes to the same x.cc, so this single check covers all of them.
  EXPECT_FALSE(std::filesystem::exists(Path("x.cc"))) << "no package left behind by a failed build";
}

TEST_F(CcpackTest, HelpDocumentsCommandsAndDefects) {
  RunResult help = RunCcpack("--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char *word : {"build", "info", "make-bios", "make-logic", "--extension", "header-crc", "member-crc:ID",
                           "ext-table-crc", "length-off-by-one", "boardtype", "lzma", "zlib", "lzw"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

TEST_F(CcpackTest, EachCommandHasItsOwnHelpAndRunsNothing) {
  struct {
    const char *args;
    const char *mentions;   // that command's own
    const char *notOthers;  // another command's
  } const cases[] = {
      {"build -o OUT --help", "--break", "--fill"},
      {"info OUT --help", "INCONSISTENT", "--break"},
      {"make-bios -o OUT --version x --help", "--fill", "--compress"},
      {"make-logic -o OUT --version 1 --help", "--compress", "--fill"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    std::string args = c.args;
    // Swaps the placeholder for a path inside the temporary directory, so the check below can see
    // whether anything was written.
    args.replace(args.find("OUT"), 3, Path("out"));
    RunResult r = RunCcpack(args);
    EXPECT_EQ(r.exitCode, 0);
    // The usage line must name the command itself: the first word of `args`, such as "build".
    EXPECT_NE(r.out.find("Usage: ccpack " + args.substr(0, args.find(' '))), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(c.notOthers), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(Path("out"))) << "--help wrote a file";
  }
}

TEST_F(CcpackTest, NumbersOutsideTheirRangeAreUsageErrors) {
  struct {
    const char *args;
    int exitCode;
  } const cases[] = {
      {"make-logic --version 255", 0},
      {"make-logic --version 0xFF", 0},
      {"make-logic --version 256", 2},
      {"make-logic --version -1", 2},
      {"make-logic --version ' 1'", 2},
      {"make-logic --version 1x", 2},
      {"make-logic --version 1 --size 1", 0},
      {"make-logic --version 1 --size 0x400000 --compress none", 0},
      {"make-logic --version 1 --size 0", 2},
      {"make-logic --version 1 --size 0x400001", 2},
      {"make-logic --version 1 --id 0xFFFFFFFF", 0},
      {"make-logic --version 1 --id 0x100000000", 2},
      {"make-logic --version 1 --compress lzw9", 2},
      {"make-bios --version v --fill 255", 0},
      {"make-bios --version v --fill 256", 2},
      {"make-bios --version v --fill -1", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    // Removes the previous output first, so the existence check below reflects only this case.
    std::filesystem::remove(Path("out"));
    EXPECT_EQ(RunCcpack(std::string(c.args) + " -o " + Path("out")).exitCode, c.exitCode);
    EXPECT_EQ(std::filesystem::exists(Path("out")), c.exitCode == 0) << "a refused command wrote its file";
  }
  // What a value inside the range makes.
  ASSERT_EQ(RunCcpack("make-logic --version 0xFF --id 0xFFFFFFFF -o " + Path("l")).exitCode, 0);
  Bytes logic = Read("l");
  ASSERT_GT(logic.size(), kProgramHeader);
  EXPECT_EQ(Be32(logic, 0x008), 0xFFFFFFFFu);
  EXPECT_EQ(Be32(logic, 0x00C), 0xFFu);
}

TEST_F(CcpackTest, UsageErrorsAreOneLineNamingTheCommandsHelp) {
  std::string file = Write("f", TextData(10));
  struct {
    std::string args;
    std::string line;
  } const cases[] = {
      {"frobnicate", "ccpack: unknown command 'frobnicate' (see ccpack --help)\n"},
      {"info", "ccpack: FILE.cc is required (see ccpack info --help)\n"},
      {"info a b", "ccpack: unexpected argument b (see ccpack info --help)\n"},
      {"build -o x --bogus rps=" + file, "ccpack: unknown option --bogus (see ccpack build --help)\n"},
      {"build -o x", "ccpack: MEMBER is required (see ccpack build --help)\n"},
      {"build -o x rps", "ccpack: MEMBER: member 'rps' is not KIND=FILE (see ccpack build --help)\n"},
      {"build -o x --break bogus rps=" + file,
       "ccpack: --break: unknown defect 'bogus' (see ccpack build --help)\n"},
      {"make-logic --version 256 -o x",
       "ccpack: --version: 256 is outside 0..255 (see ccpack make-logic --help)\n"},
      {"make-logic --version 1 --compress gzip -o x",
       "ccpack: --compress: unknown compression 'gzip' (see ccpack make-logic --help)\n"},
  };
  for (const auto &c : cases) {
    RunResult r = RunCcpackWithErrors(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_EQ(r.out, c.line) << c.args;
  }
}

}  // namespace
