// Start-up of the system parameter area: the defaults, and the repair of
// one copy from the other by validity and write count.
#include <gtest/gtest.h>

#include <cctype>

#include "Devices/SysCtrl.h"
#include "ParamsTestSupport.h"
#include "package/BootRomFlag.h"

namespace paramtest {
namespace {

// The default address words hold P OR'd with a 16-bit value, for example P | 0xFFFE.
constexpr uint32_t P = SP_MANAGEMENT_PREFIX;

// This is also true for an empty string. Upper-case hex digits fail.
bool IsLowerHex(const std::string &text) {
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// The first start finds erased flash in both copies. It writes the defaults with count 1 and the
// save makes it 2, with both copies identical.
TEST_F(ParamsTest, FirstStartWritesTheTaggedDefaultsByteForByteToBothCopies) {
  ASSERT_EQ(InitBoardParamAreas(), 0) << Console();
  Record r = Copy(kMain);
  EXPECT_EQ(r, Copy(kBackup));
  EXPECT_TRUE(ReferenceValid(r));
  struct {
    uint32_t offset;
    uint32_t value;
  } const words[] = {
      {SP_OFF_WRITE_COUNT, 2},  // 1 in the defaults, then the save counts
      {SP_OFF_WORD8, 0xFFFFFFFFu},
      {SP_OFF_TAG, SIGNATURE_32('V', 'S', 'Y', 'S')},
      {SP_OFF_BOOT_LINE_TAG, 0x424F4F54u},
      {SP_OFF_ADDRESS, 0},
      {SP_OFF_ADDRESS + 4, P | 0xFFFE},
      {SP_OFF_MASK, SIGNATURE_32('K', 'S', 'M', 'S')},
      {SP_OFF_MASK + 4, 0xFFFF0000u},
      {SP_OFF_NE_ID, SIGNATURE_32('D', 'I', 'E', 'N')},
      {SP_OFF_NE_ID + 4, 0xFFFE},
      {SP_OFF_TENS, SIGNATURE_32('T', 'E', 'N', 'S')},
      {SP_OFF_TENS + 4, 9},
      {SP_OFF_GATEWAY, SIGNATURE_32('Y', 'A', 'W', 'G')},
      {SP_OFF_GATEWAY + 4, 0},
      {568, 0xFFFFFFFFu},
      {572, SIGNATURE_32('P', 'I', 'B', 'D')},
      {576, P | 0x0101},
      {580, SIGNATURE_32('D', 'I', 'D', 'N')},
      {584, 0},
      {588, SIGNATURE_32('D', 'I', 'T', 'R')},
      {592, P | 0x0001},
      {596, SIGNATURE_32('P', 'T', 'V', 'D')},
      {600, 0},
      {700, SIGNATURE_32('S', 'B', 'M', 'T')},
      {704, 1990},
      {708, SIGNATURE_32('U', 'B', 'O', 'D')},
      {712, 0},
      {760, 0},
      {784, SIGNATURE_32('S', 'S', 'A', 'P')},
      {824, 0},
      {896, 0},
      {1188, SIGNATURE_32('S', 'S', 'A', 'P')},
      {4092, 0xFFFFFFFFu},  // the boot-ROM flag as the erased flash held it
  };
  for (const auto &w : words) EXPECT_EQ(Word(r, w.offset), w.value) << "offset " << w.offset;
  // Bytes 316 to 567 lie between the boot line and the word at 568, and they must all be zero.
  for (uint32_t i = 316; i < 568; ++i) ASSERT_EQ(r[i], 0) << i;
  // There are eight 12-byte entries from offset 604, and the last one ends just before the tag at
  // 700. Each holds the same 6-byte MAC and an all-ones word at +8. Bytes 6 and 7 of each entry
  // are not checked.
  for (uint32_t e = 0; e < 8; ++e) {
    const uint8_t mac[6] = {0x08, 0x00, 0x3E, 0x09, 0xFF, 0xFE};
    EXPECT_EQ(std::memcmp(r.data() + 604 + 12 * e, mac, 6), 0) << e;
    EXPECT_EQ(Word(r, 604 + 12 * e + 8), 0xFFFFFFFFu) << e;
  }
  EXPECT_EQ(Text(r, 764, 20), "kolv");
  for (uint32_t i = 768; i < 784; ++i) ASSERT_EQ(r[i], 0) << i;
  // The default line in its normal form, its target address the one the
  // NE ID gives.
  EXPECT_EQ(Text(r, 16, 256),
            "mottsec(1,0):vxWorks e=172.16.255.254:FFFF0000 h=172.16.1.1 u=target pw=860 tn=tgt1");
  // A 255-character hash read from a 256-byte field means a NUL at byte 1155. The 32 salt
  // characters from 1156 then need no terminator.
  std::string hash = Text(r, 900, 256);
  std::string salt(reinterpret_cast<const char *>(r.data() + 1156), 32);
  EXPECT_EQ(hash.size(), 255u);
  EXPECT_TRUE(IsLowerHex(hash)) << hash;
  EXPECT_TRUE(IsLowerHex(salt)) << salt;
  // Everything from 1192 up to the flag word stays as erased flash.
  for (uint32_t i = 1192; i < 4092; ++i) ASSERT_EQ(r[i], 0xFF) << i;
  // The getters must match the defaults just written.
  EXPECT_EQ(Drv_GetNeId(), 0xFFFEu);
  EXPECT_EQ(Drv_GetSubnetMask(), 0xFFFF0000u);
  ASSERT_NE(Drv_GetBootLine(), nullptr);
}

struct RepairCase {
  const char *name;
  bool mainValid;
  uint32_t mainCount;
  bool backupValid;
  uint32_t backupCount;
  uint32_t expectAddress;  // 0xA: main's, 0xB: backup's
  uint32_t expectCount;    // in both copies; 0: flash untouched
};

TEST_F(ParamsTest, StartRepairsTheOlderOrBrokenCopyFromTheOther) {
  // The newer copy wins and both copies get its count plus 1, so counts 5 and 7 give 8. A torn
  // copy loses even with the higher count: 4 against 9 gives 5. Equal counts write nothing.
  const RepairCase cases[] = {
      {"backup newer", true, 5, true, 7, 0xB, 8},
      {"main newer", true, 7, true, 5, 0xA, 8},
      {"equal counts", true, 7, true, 7, 0xA, 0},
      {"main torn", false, 9, true, 4, 0xB, 5},
      {"backup torn", true, 4, false, 9, 0xA, 5},
  };
  for (const RepairCase &c : cases) {
    SCOPED_TRACE(c.name);
    FreshParams();
    Record main = MakeParams(c.mainCount, 0xA);
    Record backup = MakeParams(c.backupCount, 0xB);
    // Flipping one bit in the summed area breaks that copy's checksum.
    if (!c.mainValid) main[100] ^= 0x01;
    if (!c.backupValid) backup[3000] ^= 0x40;
    Put(kMain, main);
    Put(kBackup, backup);
    ASSERT_EQ(InitBoardParamAreas(), 0) << Console();
    // A count of 0 means nothing was written, so both copies must still be byte for byte what was
    // put.
    if (c.expectCount == 0) {
      EXPECT_EQ(WriteCount(), 0u);
      EXPECT_EQ(Copy(kMain), main);
      EXPECT_EQ(Copy(kBackup), backup);
      continue;
    }
    for (uint32_t copy : {kMain, kBackup}) {
      Record r = Copy(copy);
      EXPECT_TRUE(ReferenceValid(r));
      EXPECT_EQ(Word(r, SP_OFF_WRITE_COUNT), c.expectCount);
      EXPECT_EQ(Word(r, SP_OFF_ADDRESS + 4), c.expectAddress);
    }
  }
}

// The clock is moved on between the two starts, and the second default record must have a
// different salt and hash.
TEST_F(ParamsTest, BothCopiesTornGiveTheDefaultsWithANewSaltEachTime) {
  ASSERT_EQ(InitBoardParamAreas(), 0);
  std::string firstSalt = Text(Copy(kMain), SP_OFF_SALT, 32);
  std::string firstHash = Text(Copy(kMain), SP_OFF_PASS_HASH, 256);
  Record torn = Copy(kMain);
  torn[2000] ^= 0xFF;
  Put(kMain, torn);
  // The same broken record goes into both copies, so neither copy is valid.
  Put(kBackup, torn);
  board->clock.Advance(1234567);
  Restart();
  ASSERT_EQ(InitBoardParamAreas(), 0);
  EXPECT_NE(Text(Copy(kMain), SP_OFF_SALT, 32), firstSalt);
  EXPECT_NE(Text(Copy(kMain), SP_OFF_PASS_HASH, 256), firstHash);
}

TEST_F(ParamsTest, AnUnreadableCopyIsNeverOverwrittenWithTheDefaults) {
  Put(kMain, MakeParams(3, 0xA));
  UseFlakyFlash();
  // With every read failing, init fails and writes nothing. No record is kept, and setting the
  // address returns -1.
  flaky->readStatus = [](uint32_t) { return EFI_DEVICE_ERROR; };
  EXPECT_NE(Drv_InitSysParam(nullptr, "x"), 0);
  EXPECT_NE(InitBoardParamAreas(), 0);
  EXPECT_EQ(WriteCount(), 0u);
  EXPECT_EQ(SysParamRecord(), nullptr);
  EXPECT_EQ(Drv_SetNeIp(0x0A000006u), -1);
}

TEST_F(ParamsTest, HardwareNeIdReplacesTheStoredOneAndGivesTheDerivedAddress) {
  // Register 0x100 is the one desc names as 0x20000100. The mask 0xFFFF keeps 0xABCD out of
  // 0x7777ABCD.
  board->sysCtrl->SetRegister(0x100, 0x7777ABCDu);
  Put(kMain, MakeParams(3, 0xA));
  Put(kBackup, MakeParams(3, 0xA));
  SYS_PARAM_DESC desc = {};
  desc.MainSysAddr = SYS_PARAM_MAIN_ADDR;
  desc.BakSysAddr = SYS_PARAM_BACKUP_ADDR;
  desc.ulNeIdFromHardware = 1;
  desc.ulNeIdRegister = 0x20000100u;
  desc.ulNeIdMask = 0xFFFFu;
  ASSERT_EQ(Drv_InitSysParam(&desc, "dev(0,0)"), 0);
  EXPECT_EQ(Drv_GetNeId(), 0xABCDu);
  EXPECT_EQ(Word(Copy(kMain), SP_OFF_NE_ID + 4), 0xABCDu);
  // Storing the hardware NE ID is one save, so the write count goes from 3 to 4.
  EXPECT_EQ(Word(Copy(kBackup), SP_OFF_WRITE_COUNT), 4u);
  // An address of 0 gives the derived tag and P plus the NE ID.
  ASSERT_EQ(Drv_SetNeIp(0), 0);
  EXPECT_EQ(Word(Copy(kMain), SP_OFF_ADDRESS), uint32_t(SP_TAG_ADDRESS_DERIVED));
  EXPECT_EQ(Word(Copy(kMain), SP_OFF_ADDRESS + 4), P + 0xABCDu);
}

TEST_F(ParamsTest, ManufacturingAreaKeepsItsHeaderOrErasedBytesAndOpensOnce) {
  const uint8_t header[16] = {'U', 'N', 'A', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct {
    const char *name;
    bool written;
  } const cases[] = {{"erased area", false}, {"valid header", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FreshParams();
    // Flash offset 0x6C0000 is the area address 0x406C0000 less 0x40000000, the same convention as
    // kMain and kBackup.
    if (c.written) board->bootFlash->WriteRaw(0x6C0000, header, sizeof(header));
    ASSERT_EQ(dwInitManuInfoArea(0x406C0000u, 1), 0);
    ASSERT_NE(ManuInfoHead(), nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ManuInfoHead()[i], c.written ? header[i] : 0xFF) << i;
    MANU_INFO_STRUC *info = SysParamState()->g_pManuInfoStruc;
    // The block is 0x20000 bytes less 1024, and the MAC information starts at that point.
    EXPECT_EQ(info->ulBlockSize, 0x20000u - 1024u);
    EXPECT_EQ(info->dwMacInfoAddr, 0x406C0000u + 0x20000u - 1024u);
    EXPECT_EQ(info->ulMacInfoUnits, 64u);
    size_t pool = board->core.PoolBlocksInUse();
    // A second call reports it is already initialized. It takes no pool block and writes nothing.
    EXPECT_EQ(dwInitManuInfoArea(0x406C0000u, 1), 0);
    EXPECT_NE(Console().find("dwInitManuInfoArea:Has been Initialized\n"), std::string::npos);
    EXPECT_EQ(board->core.PoolBlocksInUse(), pool);
    EXPECT_EQ(WriteCount(), 0u);
  }
  // Address 0 is refused with -1.
  EXPECT_EQ(dwInitManuInfoArea(0, 1), -1);
}

TEST_F(ParamsTest, ManufacturingAreaAllocationFailureLeavesItClosedForALaterTry) {
  board->core.FailAllocationAfter(1);
  // The failed allocation returns 0x6002 and leaves the head null, so the next call opens the
  // area.
  EXPECT_EQ(dwInitManuInfoArea(0x406C0000u, 1), 0x6002);
  EXPECT_NE(Console().find("dwInitManuInfoArea:malloc is error!\n"), std::string::npos);
  EXPECT_EQ(ManuInfoHead(), nullptr);
  EXPECT_EQ(dwInitManuInfoArea(0x406C0000u, 1), 0);
  EXPECT_NE(ManuInfoHead(), nullptr);
}

}  // namespace
}  // namespace paramtest
