// System parameter area tests: a fresh board with BootAgent's services and
// the area's state, records built in the test with a reference checksum.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../records/RecordTestSupport.h"
#include "params/SysParam.h"

#include <Records/SysParamArea.h>

namespace paramtest {

constexpr uint32_t kMain = SYS_PARAM_MAIN_ADDR - 0x40000000u;
constexpr uint32_t kBackup = SYS_PARAM_BACKUP_ADDR - 0x40000000u;
constexpr uint32_t kFlagOffset = 0x6A0FFCu;

using Record = std::vector<uint8_t>;

inline uint32_t Word(const Record &r, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}
inline void SetWord(Record &r, uint32_t offset, uint32_t value) { std::memcpy(r.data() + offset, &value, 4); }

// The checksum as the board defines it, written out independently.
inline uint32_t ReferenceSum(const Record &r) {
  uint32_t sum = 0;
  for (uint32_t i = 16; i < SYS_PARAM_SIZE; i += 4) sum += Word(r, i);
  return sum;
}
inline bool ReferenceValid(const Record &r) {
  return Word(r, SP_OFF_TAG) == SP_TAG_RECORD && Word(r, 0) == ReferenceSum(r);
}
inline void Seal(Record &r) { SetWord(r, 0, ReferenceSum(r)); }

// A valid record with the given write count whose address pair says which
// one it is.
inline Record MakeParams(uint32_t count, uint32_t address) {
  Record r(SYS_PARAM_SIZE, 0xFF);
  SetWord(r, SP_OFF_WRITE_COUNT, count);
  SetWord(r, SP_OFF_TAG, SP_TAG_RECORD);
  SetWord(r, SP_OFF_MASK, SP_TAG_MASK);
  SetWord(r, SP_OFF_MASK + 4, 0xFFFFFF00u);
  SetWord(r, SP_OFF_ADDRESS, SP_TAG_ADDRESS_SET);
  SetWord(r, SP_OFF_ADDRESS + 4, address);
  SetWord(r, SP_OFF_NE_ID, SP_TAG_NE_ID);
  SetWord(r, SP_OFF_NE_ID + 4, 0x0123);
  const char line[] = "mottsec(1,0):vxWorks e=10.0.0.9:FFFFFF00 u=target";
  std::memset(r.data() + SP_OFF_BOOT_LINE, 0, SP_BOOT_LINE_SIZE);
  std::memcpy(r.data() + SP_OFF_BOOT_LINE, line, sizeof(line));
  SetWord(r, SP_OFF_BOOT_LINE_TAG, SP_TAG_BOOT_LINE);
  Seal(r);
  return r;
}

class ParamsTest : public rectest::RecordTest {
 protected:
  void SetUp() override { FreshParams(); }
  void FreshParams() {
    FreshBoard();
    ASSERT_NE(SysParamStateCreate(), nullptr);
  }
  // What the next start of the driver sees: new state, same flash.
  void Restart() { ASSERT_NE(SysParamStateCreate(), nullptr); }

  void Put(uint32_t offset, const Record &r) { board->bootFlash->WriteRaw(offset, r.data(), r.size()); }
  Record Copy(uint32_t offset) const {
    Record r(SYS_PARAM_SIZE);
    board->bootFlash->Read(offset, r.data(), SYS_PARAM_SIZE);
    return r;
  }
  std::string Text(const Record &r, uint32_t offset, size_t size) const {
    const char *p = reinterpret_cast<const char *>(r.data() + offset);
    return std::string(p, strnlen(p, size));
  }
};

}  // namespace paramtest
