/*
 * Builds and reads single member files: a program header of big-endian words followed by the body.
 * MakeMemberFile fills the header, including the body length and the 16-bit body CRC, and then
 * seals it. SealProgramHeader has to run after every header change, as BreakBodyCrc does, because
 * the header CRC covers those fields.
 */
#include "MemberFile.h"

#include "ByteOrder.h"
#include "Crc16.h"
#include "PackageFields.h"

namespace ccpack {

void SealProgramHeader(uint8_t *header) {
  // The 16-bit CRC is stored in a 32-bit word, so the upper half of the word is zero.
  PutBe32(header + mHeaderCrcField, Crc16(header + PROGRAM_HEADER_CRC_START, PROGRAM_HEADER_CRC_LENGTH));
}

std::vector<uint8_t> MakeMemberFile(const ProgramHeaderFields &fields, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> file(PROGRAM_HEADER_SIZE, 0);
  uint8_t *header = file.data();
  PutBe32(header + mIdField, fields.id);
  PutBe32(header + mVersionField, fields.version);
  PutBe32(header + mExtFileNumField, fields.extFileNum);
  // The length counts the body only; the package slot's length is this value plus
  // PROGRAM_HEADER_SIZE.
  PutBe32(header + mLengthField, uint32_t(body.size()));
  PutBe32(header + mBodyCrcField, Crc16(body.data(), body.size()));
  PutBe32(header + mCompressionField, fields.compressionType);
  SealProgramHeader(header);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

void BreakBodyCrc(std::vector<uint8_t> *memberFile) {
  uint8_t *header = memberFile->data();
  // Flipping bit 0 changes the low half, which is the half the inspector compares. For example,
  // 0x00001234 becomes 0x00001235.
  PutBe32(header + mBodyCrcField, GetBe32(header + mBodyCrcField) ^ 0x0001u);
  SealProgramHeader(header);
}

bool CheckMemberFile(const std::vector<uint8_t> &memberFile, std::string *error) {
  if (memberFile.size() < PROGRAM_HEADER_SIZE) {
    *error = "shorter than a program header (352 bytes)";
    return false;
  }
  uint64_t length = GetBe32(memberFile.data() + mLengthField);
  // The sum is done in 64 bits, so it cannot wrap. For example, a length field of 100 needs a file
  // of 100 + PROGRAM_HEADER_SIZE bytes.
  if (length + PROGRAM_HEADER_SIZE != memberFile.size()) {
    *error = "body length field does not match the file size";
    return false;
  }
  return true;
}

uint32_t MemberFileId(const std::vector<uint8_t> &memberFile) { return GetBe32(memberFile.data() + mIdField); }

uint32_t MemberFileBodyCrc(const std::vector<uint8_t> &memberFile) {
  return GetBe32(memberFile.data() + mBodyCrcField);
}

}  // namespace ccpack
