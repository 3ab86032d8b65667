// Boot configuration file tests: the record fixture with a card holding
// bcf.txt and packages the package file check accepts.
#pragma once

#include <string>

#include "RecordTestSupport.h"

namespace rectest {

constexpr const char *kBcfPath = "cfcard:/bcf.txt";

// The smallest package the file check passes: a main header whose file
// table lists nothing, so the file is exactly the header.
inline std::string UsablePackage() { return std::string(0x1824, '\0'); }


class BcfTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    gBcfPending = 1;
  }
  // A valid record naming Package in both copies; returns it.
  FlashRec StoreBoth(const std::string &package) {
    FlashRec record = MakeRecord(package);
    Store(FLASHDESC_ADDR, record);
    Store(FLASHDESC_BACK_ADDR, record);
    return record;
  }
  void PutBcf(const std::string &text) { kvfs->files[kBcfPath] = text; }
  void PutPackage(const std::string &path) { kvfs->files[path] = UsablePackage(); }
  std::string BcfFile() { return kvfs->files.count(kBcfPath) ? kvfs->files[kBcfPath] : "<missing>"; }
  static std::string Field(const char *field) { return std::string(field, strnlen(field, BOOT_PATH_SIZE)); }
};

}  // namespace rectest
