// The boot line: parse, format, their round trip, and the refresh of the
// stored line.
#include <gtest/gtest.h>

#include <string>

#include "ParamsTestSupport.h"
#include "params/BootLine.h"

namespace paramtest {
namespace {

std::string Normal(const std::string &line, std::string *rest = nullptr) {
  BootParams params;
  const CHAR8 *stop = BootLineParse(line.c_str(), &params);
  if (rest != nullptr) *rest = stop;
  char text[256];
  EXPECT_EQ(BootLineFormat(text, sizeof(text), &params), 0);
  return text;
}

TEST(BootLineTest, LinesComeOutInTheirNormalForm) {
  struct {
    const char *line;
    const char *normal;
    const char *rest;  // where the parse stopped
  } const cases[] = {
      // The default: the options in the order e, h, u, pw, tn.
      {"mottsec(1,0):vxWorks h=172.16.1.1 e=172.16.255.254:FFFF0000 u=target pw=860 tn=tgt1",
       "mottsec(1,0):vxWorks e=172.16.255.254:FFFF0000 h=172.16.1.1 u=target pw=860 tn=tgt1", ""},
      {"dev(2,3)", "dev(2,3)", ""},
      {"  dev ( 2 , 3 )  ", "dev(2,3)", ""},
      {"dev(0,0)host:/boot/file", "dev(0,0)host:/boot/file", ""},
      {"dev(0,0):", "dev(0,0)", ""},
      // Without host:file the first option may hold a colon: it stays an
      // option, so the normal form reads back as it was written.
      {"dev(0,0) e=1.2.3.4:FFFF0000 s=y:z", "dev(0,0) e=1.2.3.4:FFFF0000 s=y:z", ""},
      // Long keys and case-insensitive keys give the one-letter forms.
      {"dev(0,0) EAD=1.2.3.4 usr=me HAD=5.6.7.8 gad=9.9.9.9 bad=2.2.2.2",
       "dev(0,0) e=1.2.3.4 b=2.2.2.2 h=5.6.7.8 g=9.9.9.9 u=me", ""},
      {"dev(0,0) f=0x10", "dev(0,0) f=0x10", ""},
      {"dev(0,0) f=$1f", "dev(0,0) f=0x1f", ""},
      {"dev(0,0) f=5", "dev(0,0) f=5", ""},
      {"dev(0,9) n=4", "dev(0,4)", ""},
      {"dev(0,0) fn=vx tn=t1 s=script o=other", "dev(0,0):vx tn=t1 s=script o=other", ""},
      // An unknown key ends the parse: what came before survives.
      {"dev(0,0) u=me zz=1 pw=secret", "dev(0,0) u=me", "zz=1 pw=secret"},
      // "h" is tried before "hn": its letter is taken and "n=..." is no number.
      {"dev(0,0) hn=server u=me", "dev(0,0)", "server u=me"},
      {"dev(0,0) f=12ab", "dev(0,0)", "12ab"},
      // A value longer than its field is cut to it.
      {"dev(0,0) u=abcdefghijklmnopqrstuvwxyz", "dev(0,0) u=abcdefghijklmnopqrs", ""},
      // A broken head keeps what it had.
      {"dev(1", "dev(1,0)", ""},
      {"(1,2)", "(0,0)", "(1,2)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::string rest;
    EXPECT_EQ(Normal(c.line, &rest), c.normal);
    if (std::string(c.rest).empty()) {
      EXPECT_EQ(rest, "");
    } else {
      EXPECT_EQ(rest, c.rest);
    }
    // The normal form is a fixed point.
    EXPECT_EQ(Normal(c.normal), c.normal);
  }
}

TEST(BootLineTest, ALineThatWouldNotFitIsRefused) {
  BootParams params;
  BootLineParse("dev(0,0)", &params);
  std::string file(159, 'f');
  std::memcpy(params.bootFile, file.c_str(), file.size() + 1);
  std::string script(159, 's');
  std::memcpy(params.startupScript, script.c_str(), script.size() + 1);
  char text[256];
  EXPECT_EQ(BootLineFormat(text, sizeof(text), &params), BOOT_LINE_TOO_LONG);
  EXPECT_EQ(std::string(text), "");
  // A long head alone (over the old 100-character cap) is written whole.
  params.startupScript[0] = '\0';
  ASSERT_EQ(BootLineFormat(text, sizeof(text), &params), 0);
  EXPECT_EQ(std::string(text), "dev(0,0):" + file);
  // And a buffer smaller than the line is never overrun.
  char small[12];
  std::memset(small, 'x', sizeof(small));
  EXPECT_EQ(BootLineFormat(small, 9, &params), BOOT_LINE_TOO_LONG);
  EXPECT_EQ(small[9], 'x');
}

class BootLineRefreshTest : public ParamsTest {
 protected:
  void StartWithLine(const std::string &line) {
    Record r = MakeParams(3, 0xA);
    std::memset(r.data() + SP_OFF_BOOT_LINE, 0, 256);
    std::memcpy(r.data() + SP_OFF_BOOT_LINE, line.data(), std::min<size_t>(line.size(), 256));
    Seal(r);
    Put(kMain, r);
    Put(kBackup, r);
    ASSERT_EQ(InitBoardParamAreas(), 0);
  }
  std::string Stored() { return Text(Record(SysParamRecord(), SysParamRecord() + SYS_PARAM_SIZE), 16, 256); }
};

TEST_F(BootLineRefreshTest, TheRefreshSetsTheTargetAddressAndDropsOptionsAfterAnUnknownKey) {
  StartWithLine("dev(0,0)h:/f u=me zz=1 pw=secret");
  ASSERT_EQ(BootLineRefresh(0xC0A80106u), 0);
  EXPECT_EQ(Stored(), "dev(0,0)h:/f e=192.168.1.6:FFFFFF00 u=me");
  Record r(SysParamRecord(), SysParamRecord() + SYS_PARAM_SIZE);
  EXPECT_TRUE(ReferenceValid(r));
}

TEST_F(BootLineRefreshTest, RefreshingALineWithoutHostAndFileAgainKeepsOneTargetAddress) {
  StartWithLine("dev(0,0)");
  ASSERT_EQ(BootLineRefresh(0xC0A80106u), 0);
  ASSERT_EQ(BootLineRefresh(0xC0A80107u), 0);
  EXPECT_EQ(Stored(), "dev(0,0) e=192.168.1.7:FFFFFF00");
}

TEST_F(BootLineRefreshTest, AStoredLineWithoutTerminatorOrRoomIsKept) {
  // 256 characters and no NUL: only the first 255 are read, and the
  // formatted line with the address would not fit.
  std::string line = "dev(0,0)h:" + std::string(150, 'f') + " s=" + std::string(93, 's');
  ASSERT_EQ(line.size(), 256u);
  StartWithLine(line);
  std::string before = Stored();
  EXPECT_EQ(BootLineRefresh(0xC0A80106u), BOOT_LINE_TOO_LONG);
  EXPECT_EQ(Stored(), before);
}

TEST_F(BootLineRefreshTest, WithoutAStoredLineTheDefaultIsUsedAndAllocationFailureChangesNothing) {
  StartWithLine("dev(0,0)");
  SysParamSetWord(SysParamRecord(), SP_OFF_BOOT_LINE_TAG, SP_TAG_BOOT_LINE_UNSET);
  EXPECT_EQ(BootLineGet(), nullptr);
  board->core.FailAllocationAfter(1);
  EXPECT_EQ(BootLineRefresh(0x0A000006u), BOOT_LINE_NO_MEMORY);
  EXPECT_EQ(BootLineGet(), nullptr);
  ASSERT_EQ(BootLineRefresh(0x0A000006u), 0);
  ASSERT_NE(BootLineGet(), nullptr);
  EXPECT_EQ(std::string(BootLineGet()),
            "mottsec(1,0):vxWorks e=10.0.0.6:FFFFFF00 h=172.16.1.1 u=target pw=860 tn=tgt1");
}

}  // namespace
}  // namespace paramtest
