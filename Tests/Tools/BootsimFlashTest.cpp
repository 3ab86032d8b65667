// bootsim flash: the boot flash map as a user reads it before and after a
// boot, with the BIOS checksums checked against the firmware's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/RunProgram.h"
#include "package/BiosSum.h"

namespace {

using simtest::RunResult;

RunResult RunTool(const std::string &program, const std::string &args) { return simtest::RunProgram(program, args); }
RunResult Bootsim(const std::string &args) { return RunTool(BOOTSIM_PATH, args); }

std::string Hex(const char *format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class BootsimFlashTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bootsim-flash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    board = dir + "/board";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void PatchFlash(uint32_t offset, const std::string &bytes) {
    std::fstream flash(board + "/bootflash.bin", std::ios::in | std::ios::out | std::ios::binary);
    flash.seekp(offset);
    flash.write(bytes.data(), std::streamsize(bytes.size()));
  }

  // The line of the area at offset.
  std::string Area(const std::string &map, uint32_t offset) {
    std::string key = Hex("\n0x%06X  ", offset);
    size_t at = map.find(key);
    if (at == std::string::npos) return "";
    return map.substr(at + 1, map.find('\n', at + 1) - at - 1);
  }

  std::string dir, board;
};

TEST_F(BootsimFlashTest, AFreshBoardShowsEveryAreaErased) {
  ASSERT_EQ(Bootsim("new " + board).exitCode, 0);
  RunResult map = Bootsim("flash " + board);
  EXPECT_EQ(map.exitCode, 0);
  EXPECT_EQ(map.out,
            "boot flash of " + board + " (16 MiB, mapped at 0x40000000)\n"
            "offset    size      area                    holds\n"
            "0x000000  2 MiB     base BIOS               erased\n"
            "0x400000  512 KiB   test area               boot word 0xFFFFFFFF, request word 0xFFFFFFFF, KR flag "
            "0xFFFFFFFF, parameter record erased\n"
            "0x480000  128 KiB   parameters (main)       erased\n"
            "0x4A0000  2 MiB     extended BIOS           erased\n"
            "0x6A0000  128 KiB   parameters (backup)     erased\n"
            "0x6A0FFC  4 B       boot-ROM flag           0xFFFFFFFF: never set\n"
            "0x6C0000  256 KiB   manufacturing info      erased\n"
            "0x700000  128 KiB   upgrade marker          erased: no upgrade marked\n"
            "0x720000  128 KiB   upgrade marker (copy)   erased: no upgrade marked\n"
            "0x800000  384 KiB   application info        erased\n"
            "0x860000  1920 B    boot record (main)      invalid: erased\n"
            "0x9C0000  1920 B    boot record (backup)    invalid: erased\n");
}

TEST_F(BootsimFlashTest, AfterAnApplyTheBiosesShowTheirVersionAndTheFirmwaresChecksum) {
  std::string ccpack = CCPACK_PATH;
  ASSERT_EQ(RunTool(ccpack, "make-bios --version \"BASE V1.0\" -o " + dir + "/base.bin").exitCode, 0);
  ASSERT_EQ(RunTool(ccpack, "make-bios --version \"EXT V2.1\" -o " + dir + "/ext.bin").exitCode, 0);
  std::ofstream(dir + "/os.bin") << "an operating system";
  ASSERT_EQ(RunTool(ccpack, "build -o " + dir + "/pkg.cc rps=" + dir + "/os.bin basebios=" + dir + "/base.bin extbios=" +
                            dir + "/ext.bin")
                .exitCode,
            0);
  ASSERT_EQ(Bootsim("new " + board).exitCode, 0);
  ASSERT_EQ(Bootsim("apply " + board + " " + dir + "/pkg.cc").exitCode, 2) << "both BIOSes written, a reset";

  RunResult map = Bootsim("flash " + board);
  for (const auto &[offset, version, image] : {std::tuple<uint32_t, const char *, std::string>{0x000000, "BASE V1.0", "base.bin"},
                                              {0x4A0000, "EXT V2.1", "ext.bin"}}) {
    std::string bytes = simtest::ReadWholeFile(dir + "/" + image);
    ASSERT_GE(bytes.size(), 0xFFFFCu);
    UINT32 sum = CalcBiosSum(bytes.data(), 0xFFFFC, 0);
    EXPECT_NE(Area(map.out, offset).find("\"" + std::string(version) + "\" checksum " + Hex("0x%08X", sum)),
              std::string::npos)
        << map.out;
  }
  EXPECT_NE(Area(map.out, 0x6A0FFC).find("0x5A5A5A5A: valid"), std::string::npos) << map.out;
}

TEST_F(BootsimFlashTest, RecordsMarkersAndTestWordsShowWhatWasStaged) {
  ASSERT_EQ(Bootsim("new " + board + " --test-request-word 0x1234ABCD").exitCode, 0);
  ASSERT_EQ(Bootsim("record " + board + " set working.startup=cfcard:/v2.cc pre.startup=cfcard:/v1.cc signal=1").exitCode,
            0);
  PatchFlash(0x9C0000 + 100, "x");            // the backup record copy, one byte
  PatchFlash(0x720000, "\x3C\xC3\xF0\x0F");  // the upgrade-done word, little-endian
  PatchFlash(0x6A0FFC, std::string(4, '\0'));

  RunResult map = Bootsim("flash " + board);
  struct Expected {
    uint32_t offset;
    const char *text;
  };
  const Expected lines[] = {
      {0x400000, "request word 0x1234ABCD (asks for test mode)"},
      {0x860000, "valid: working cfcard:/v2.cc, current -, pre cfcard:/v1.cc; signal 1 count 0"},
      {0x9C0000, "invalid: CRC mismatch"},
      {0x720000, "0x0FF0C33C: upgrade done"},
      {0x700000, "erased: no upgrade marked"},
      {0x6A0FFC, "0x00000000: writing"},
  };
  for (const Expected &line : lines) {
    EXPECT_NE(Area(map.out, line.offset).find(line.text), std::string::npos) << line.text << "\n" << map.out;
  }
}

}  // namespace
