#include "MemberFile.h"

#include "ByteOrder.h"
#include "Crc16.h"
#include "PackageFields.h"

namespace ccpack {

void SealProgramHeader(uint8_t *header) {
  PutBe32(header + kHeaderCrcField, Crc16(header + PROGRAM_HEADER_CRC_START, PROGRAM_HEADER_CRC_LENGTH));
}

std::vector<uint8_t> MakeMemberFile(const ProgramHeaderFields &fields, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> file(PROGRAM_HEADER_SIZE, 0);
  uint8_t *header = file.data();
  PutBe32(header + kIdField, fields.id);
  PutBe32(header + kVersionField, fields.version);
  PutBe32(header + kExtFileNumField, fields.extFileNum);
  PutBe32(header + kLengthField, uint32_t(body.size()));
  PutBe32(header + kBodyCrcField, Crc16(body.data(), body.size()));
  PutBe32(header + kCompressionField, fields.compressionType);
  SealProgramHeader(header);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

void BreakBodyCrc(std::vector<uint8_t> *memberFile) {
  uint8_t *header = memberFile->data();
  PutBe32(header + kBodyCrcField, GetBe32(header + kBodyCrcField) ^ 0x0001u);
  SealProgramHeader(header);
}

bool CheckMemberFile(const std::vector<uint8_t> &memberFile, std::string *error) {
  if (memberFile.size() < PROGRAM_HEADER_SIZE) {
    *error = "shorter than a program header (352 bytes)";
    return false;
  }
  uint64_t length = GetBe32(memberFile.data() + kLengthField);
  if (length + PROGRAM_HEADER_SIZE != memberFile.size()) {
    *error = "body length field does not match the file size";
    return false;
  }
  return true;
}

uint32_t MemberFileId(const std::vector<uint8_t> &memberFile) { return GetBe32(memberFile.data() + kIdField); }

uint32_t MemberFileBodyCrc(const std::vector<uint8_t> &memberFile) {
  return GetBe32(memberFile.data() + kBodyCrcField);
}

}  // namespace ccpack
