// ccpack: builds, inspects and deliberately breaks ".cc" software packages,
// and writes the BIOS and logic test members the board's update code needs.
#include <cstdio>
#include <cstring>
#include <string>

#include "CommandLine.h"
#include "Commands.h"

namespace {

// The manual (ccpack --help) in sections; each command's --help shows its own.
const char mUsage[] =
    "Usage:\n"
    "  ccpack build -o OUT.cc [--extension] [--break DEFECT]... MEMBER...\n"
    "  ccpack info FILE.cc\n"
    "  ccpack make-bios --version TEXT -o FILE [--field TEXT] [--fill BYTE]\n"
    "  ccpack make-logic --version BYTE -o FILE [--id ID] [--compress METHOD] [--size N]\n"
    "  ccpack --help\n"
    "  ccpack COMMAND --help   the arguments and options of one command\n";

// The same section text goes into Manual() and to AddBuildCommand below, so editing it changes
// both the full manual and what build is registered with.
const char mBuildSection[] =
    "build  writes a package: the 0x1824-byte main header, then the members in\n"
    "       the order given, each a 352-byte program header and its body. Every\n"
    "       offset, length and CRC is filled in; bytes the board does not read\n"
    "       are zero. The first 255 members go to the main table; members marked\n"
    "       /ext, all members with --extension, and every member beyond the\n"
    "       255th go to the extension table. With an extension table, ulFileNum\n"
    "       is 256 and slot 255 (ID 0x0000ABEF) points at the extension file\n"
    "       (ID 0x000012CD) that follows the main-table members; its length\n"
    "       covers the extension file and the members behind it, so that\n"
    "       0x1824 + the sum of ulFileLen over all 256 slots is the file size.\n"
    "\n"
    "  At least one MEMBER is needed. MEMBER is KIND[/MODIFIER...]=VALUE.\n"
    "  KIND is one of:\n"
    "    rps            operating-system image (ID 0x01000003)\n"
    "    basebios       base BIOS (ID 0x05000001)\n"
    "    extbios        extended BIOS (ID 0x06000002)\n"
    "    fpga:ID        FPGA logic with file ID ID (e.g. fpga:0x10000011)\n"
    "    cpld:ID, logic:ID   CPLD or other logic with file ID ID\n"
    "    ID             any file ID, e.g. 0x10000007=file.bin\n"
    "    boardtype      board-type list (ID 0x09000001); VALUE is a list of\n"
    "                   board IDs, e.g. boardtype=1452,1461, stored as\n"
    "                   little-endian 32-bit words\n"
    "    member         VALUE is a complete member file (program header and\n"
    "                   body, e.g. from make-logic), taken as it is; its ID is\n"
    "                   the one in its program header\n"
    "  For every other kind VALUE is the file holding the member's body.\n"
    "  MODIFIERs:\n"
    "    zlib           the byte 8, then a zlib stream (compression type 1)\n"
    "    lzw, lzwN      the .Z layout: 0x1F 0x9D, flags 0x80|N, LZW codes of\n"
    "                   9 to N bits (N 10..16, default 16) (compression type 2)\n"
    "    lzma           LZMA \"alone\": properties 0x5D (lc 3, lp 0, pb 2),\n"
    "                   dictionary size, the 64-bit uncompressed size, then\n"
    "                   the stream without end marker (compression type 3)\n"
    "    vN             version word N (logic files: the version byte is its\n"
    "                   low byte, at program header offset 0x00F); default 0\n"
    "    ext            place the member in the extension table\n"
    "  Example: ccpack build -o pkg.cc rps/lzma=os.bin basebios=base.bin \\\n"
    "             extbios=ext.bin fpga:0x10000011/lzma/v7=logic.bit boardtype=1452\n"
    "\n"
    "  --extension     place every member in the extension table\n"
    "  --break DEFECT  build a broken package on purpose (may be repeated):\n"
    "    header-crc         the main header CRC is wrong (upper half still 0)\n"
    "    member-crc:ID      the body CRC field of the first member with file\n"
    "                       ID ID is wrong; its program header CRC is redone\n"
    "    ext-table-crc      the CRC behind the extension table's descriptors is\n"
    "                       wrong; the extension file's body CRC and slot 255\n"
    "                       match the broken table (needs an extension table)\n"
    "    length-off-by-one  ulFileLen of the first used main slot (slot 0, or\n"
    "                       slot 255 when every member is in the extension\n"
    "                       table) is one larger than true, so the package\n"
    "                       length rule fails; the header CRC matches\n"
    "  Progress for members of 4 MiB and more goes to stderr.\n";

// Describes RunInfo's checks and output; the exit status for a found inconsistency is given once,
// in mClosing.
const char mInfoSection[] =
    "info   prints the main header (ulFileNum, CRC stored and computed), the\n"
    "       main table and the extension table with every member's slot, ID,\n"
    "       known name, offset, ulFileLen, version word, compression type and\n"
    "       body CRC verdict, then checks every rule: header CRC with its upper\n"
    "       half zero; every member's program header and body inside the file;\n"
    "       body CRC (low 16 bits); ulFileLen = 352 + body length; extension\n"
    "       file ID 0x000012CD, its header CRC, its body CRC against slot 255's\n"
    "       CRC and against the body, table count = ulExtFileNum, table CRC;\n"
    "       0x1824 + sum of ulFileLen over all 256 slots = file size.\n"
    "       Each broken rule is named on its own line \"INCONSISTENT: ...\".\n"
    "       A member's program header CRC, which the board checks only for\n"
    "       the extension file, gives a \"WARNING: ...\" line when it is\n"
    "       wrong (a header field such as the version was changed).\n"
    "       The last line is \"result: consistent\" or \"result: N\n"
    "       inconsistencies\", followed by \", N warnings\" when there are any.\n";

// Registered with make-bios and joined into the manual like the other sections.
const char mMakeBiosSection[] =
    "make-bios   writes a 1 MiB BIOS image: TEXT (up to 255 characters,\n"
    "       NUL-padded to 256 bytes) at offset 0, where the board takes the\n"
    "       version text, and the 12-byte version field at 0xB0004 (in a 256-byte\n"
    "       zero block at 0xB0000); the field holds --field TEXT, by default\n"
    "       the first 12 characters of the version text (--version V9.60.69\n"
    "       puts \"9.60.69\" at 0xB0005). Every other byte is --fill (default\n"
    "       0xFF).\n";

// Registered with make-logic; its output file is meant to be given to build as member=FILE.
const char mMakeLogicSection[] =
    "make-logic  writes a complete logic member file: program header with file\n"
    "       ID --id (default 0x10000011), version word 0x000000BYTE (the version\n"
    "       byte at header offset 0x00F), body length, body CRC and compression\n"
    "       type, then a deterministic stand-in bitstream of --size bytes\n"
    "       (default 0x10000, at most 0x400000) compressed with --compress\n"
    "       lzma (default), zlib, lzw[N] or none. Use it in a package as\n"
    "       member=FILE.\n";

// Ends the full manual only; no command is registered with it.
const char mClosing[] =
    "Numbers may be decimal or 0x hexadecimal.\n"
    "Exit status: 0 success (info: consistent), 1 info found inconsistencies,\n"
    "2 usage error or a file that cannot be read or written. A usage error is\n"
    "one line, \"ccpack: MESSAGE (see ccpack COMMAND --help)\".\n";

// Joins the sections in a fixed order (usage, build, info, make-bios, make-logic, closing) with a
// blank line between each. The string is rebuilt on every call.
std::string Manual() {
  // Starting from std::string(mUsage) makes every + a string concatenation; adding two char arrays
  // directly would not compile.
  return std::string(mUsage) + "\n" + mBuildSection + "\n" + mInfoSection + "\n" + mMakeBiosSection + "\n" +
         mMakeLogicSection + "\n" + mClosing;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace ccpack;
  // With no command at all, the manual goes to stderr and the exit is a usage error.
  if (argc < 2) {
    std::fputs(Manual().c_str(), stderr);
    return kExitUsage;
  }
  // The bare word help is handled before any parsing: the manual goes to stdout and the exit is
  // success, so help never reaches ToolCommandLine.
  if (std::strcmp(argv[1], "help") == 0) {
    std::fputs(Manual().c_str(), stdout);
    return kExitOk;
  }
  // The parser gets the tool name, the full manual and the exit code it should use for usage
  // errors.
  tools::ToolCommandLine commandLine("ccpack", Manual(), kExitUsage);
  BuildArgs build;
  InfoArgs info;
  MakeBiosArgs bios;
  MakeLogicArgs logic;
  // Each command is registered with its own section and the struct its arguments fill. The structs
  // live on main's stack and are read only after Parse succeeds.
  AddBuildCommand(&commandLine, mBuildSection, &build);
  AddInfoCommand(&commandLine, mInfoSection, &info);
  AddMakeBiosCommand(&commandLine, mMakeBiosSection, &bios);
  AddMakeLogicCommand(&commandLine, mMakeLogicSection, &logic);

  // Preset to kExitUsage, so a failed Parse that writes no exit code still ends as a usage error.
  int exitCode = kExitUsage;
  // On failure the program exits here, so no Run function ever sees half-parsed arguments.
  if (!commandLine.Parse(argc, argv, &exitCode)) return exitCode;
  std::string command = commandLine.Command();
  // Each Run function's return value becomes the process exit status directly, as mClosing lists
  // it.
  if (command == "build") return RunBuild(build);
  if (command == "info") return RunInfo(info);
  if (command == "make-bios") return RunMakeBios(bios);
  if (command == "make-logic") return RunMakeLogic(logic);
  // Reached only when Parse accepts a command that none of the four names match.
  return kExitUsage;
}
