// Where ccpack finds the package fields it reads and writes: offsets into
// the firmware's own layout structures (Package/PackageFormat.h). Every
// field is a big-endian 32-bit word.
#ifndef CCPACK_PACKAGE_FIELDS_H_
#define CCPACK_PACKAGE_FIELDS_H_

#include <cstddef>

#include <Package/PackageFormat.h>

namespace ccpack {

// Main header.
constexpr size_t mFileNumField = offsetof(LOAD_FILE_HEADER_S, ulFileNum);
constexpr size_t mFileTableField = offsetof(LOAD_FILE_HEADER_S, astFileDesc);
constexpr size_t mMainHeaderCrcField = offsetof(LOAD_FILE_HEADER_S, ulCrc);

// A file-table slot; the extension table's descriptors have the same layout.
constexpr size_t mSlotIdField = offsetof(LOAD_FILE_DESC_S, ulFileId);
constexpr size_t mSlotOffsetField = offsetof(LOAD_FILE_DESC_S, ulFileOffset);
constexpr size_t mSlotLengthField = offsetof(LOAD_FILE_DESC_S, ulFileLen);
constexpr size_t mSlotCrcField = offsetof(LOAD_FILE_DESC_S, ulFileCrc);

constexpr size_t MainSlotOffset(size_t slot) { return mFileTableField + PACKAGE_FILE_DESC_SIZE * slot; }

// Program header.
constexpr size_t mHeaderCrcField = offsetof(SProgramFileHeader_S, ulHeaderCrc);
constexpr size_t mIdField = offsetof(SProgramFileHeader_S, ulFileId);
constexpr size_t mVersionField = offsetof(SProgramFileHeader_S, ulVersion);
constexpr size_t mExtFileNumField = offsetof(SProgramFileHeader_S, ulExtFileNum);
constexpr size_t mLengthField = offsetof(SProgramFileHeader_S, ulLength);
constexpr size_t mBodyCrcField = offsetof(SProgramFileHeader_S, ulBodyCrc);
constexpr size_t mCompressionField = offsetof(SProgramFileHeader_S, ulCompressType);

// The extension table: head, descriptors, CRC word.
constexpr size_t ExtensionTableSize(uint64_t descriptors) {
  return EXTENSION_TABLE_HEAD + PACKAGE_FILE_DESC_SIZE * descriptors + EXTENSION_TABLE_CRC_SIZE;
}

}  // namespace ccpack

#endif  // CCPACK_PACKAGE_FIELDS_H_
