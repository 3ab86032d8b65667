/*
 * Lays out a package from finished member files. WritePackage applies member-crc defects first,
 * then splits the members between the main table and the extension. It sizes the whole package
 * against the 32-bit limit before writing the main header and the main members, then the extension
 * file with its descriptor table and the extension members behind it. The header defects and the
 * header CRC come last.
 */
#include "PackageWriter.h"

#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "ByteOrder.h"
#include "Crc16.h"
#include "MemberFile.h"
#include "PackageFields.h"

namespace ccpack {

namespace {

// Slot offsets and lengths are 32-bit words, so the whole package has to fit within this size.
const uint64_t kMaxPackageSize = 0xFFFFFFFFu;

// Callers pass values already bounded by kMaxPackageSize, so the narrowing keeps them intact.
void PutSlot(uint8_t *slot, uint32_t id, uint64_t offset, uint64_t length, uint32_t crc) {
  PutBe32(slot + mSlotIdField, id);
  PutBe32(slot + mSlotOffsetField, uint32_t(offset));
  PutBe32(slot + mSlotLengthField, uint32_t(length));
  PutBe32(slot + mSlotCrcField, crc);
}

// The extension file: program header plus the table of descriptors.
std::vector<uint8_t> MakeExtensionFile(const std::vector<PackageMember> &members, uint64_t firstMemberOffset,
                                       bool breakTableCrc) {
  // Descriptors get absolute package offsets, starting at firstMemberOffset and advancing by each
  // file's size, so the members must follow the extension file in this same order. For example,
  // sizes 0x200 and 0x300 give offsets X and X+0x200.
  const uint32_t count = uint32_t(members.size());
  std::vector<uint8_t> table(ExtensionTableSize(count), 0);
  PutBe32(table.data() + EXTENSION_TABLE_COUNT_OFFSET, count);
  uint64_t offset = firstMemberOffset;
  for (uint32_t i = 0; i < count; i++) {
    const PackageMember &member = members[i];
    PutSlot(table.data() + EXTENSION_TABLE_HEAD + PACKAGE_FILE_DESC_SIZE * i, member.id, offset, member.file.size(),
            MemberFileBodyCrc(member.file));
    offset += member.file.size();
  }
  const size_t crcAt = table.size() - EXTENSION_TABLE_CRC_SIZE;
  uint32_t tableCrc = Crc16(table.data(), crcAt);
  // The bit is flipped after the CRC is computed, and MakeMemberFile then takes the body CRC over
  // the altered table, so only the table CRC is wrong.
  if (breakTableCrc) tableCrc ^= 0x0001u;
  PutBe32(table.data() + crcAt, tableCrc);

  ProgramHeaderFields fields;
  fields.id = PACKAGE_EXTENSION_FILE_ID;
  fields.extFileNum = count;
  return MakeMemberFile(fields, table);
}

}  // namespace

bool WritePackage(std::vector<PackageMember> members, const PackageLayoutOptions &options,
                  std::vector<uint8_t> *package, std::string *error) {
  const PackageDefects &defects = options.defects;
  // Body CRCs are changed before any slot is written, so each slot copies the altered CRC from its
  // member's header and agrees with it. The ID matches the first member that has it.
  for (uint32_t id : defects.memberCrcIds) {
    bool found = false;
    for (PackageMember &member : members) {
      if (member.id == id) {
        BreakBodyCrc(&member.file);
        found = true;
        break;
      }
    }
    if (!found) {
      *error = fmt::format("--break member-crc: no member with ID 0x{:08X}", id);
      return false;
    }
  }

  std::vector<PackageMember> mainMembers;
  std::vector<PackageMember> extMembers;
  std::vector<PackageMember> overflow;
  // Flagged members, or all members under allInExtension, go to the extension. The rest fill the
  // main slots in order up to PACKAGE_MAIN_SLOTS and overflow beyond that.
  for (PackageMember &member : members) {
    if (options.allInExtension || member.inExtension) {
      extMembers.push_back(std::move(member));
    } else if (mainMembers.size() < PACKAGE_MAIN_SLOTS) {
      mainMembers.push_back(std::move(member));
    } else {
      overflow.push_back(std::move(member));
    }
  }
  // Overflowing members are placed ahead of the flagged ones in the extension.
  extMembers.insert(extMembers.begin(), std::make_move_iterator(overflow.begin()),
                    std::make_move_iterator(overflow.end()));
  const bool hasExtension = !extMembers.empty();
  if (defects.extTableCrc && !hasExtension) {
    *error = "--break ext-table-crc: the package has no extension table";
    return false;
  }
  // length-off-by-one needs a slot to change: slot 0, or slot 255 when there are no main members.
  if (defects.lengthOffByOne && mainMembers.empty() && !hasExtension) {
    *error = "--break length-off-by-one: the package has no members";
    return false;
  }

  // Sizes first, so that nothing is written past 4 GiB.
  uint64_t total = PACKAGE_MAIN_HEADER_SIZE;
  for (const PackageMember &member : mainMembers) total += member.file.size();
  // The extension file starts right after the last main member.
  const uint64_t extensionOffset = total;
  uint64_t extensionFileSize = 0;
  if (hasExtension) {
    extensionFileSize = PROGRAM_HEADER_SIZE + ExtensionTableSize(extMembers.size());
    total += extensionFileSize;
    for (const PackageMember &member : extMembers) total += member.file.size();
  }
  if (total > kMaxPackageSize) {
    *error = "the package would pass 4 GiB, beyond what its 32-bit offsets can describe";
    return false;
  }

  package->assign(PACKAGE_MAIN_HEADER_SIZE, 0);
  package->reserve(total);
  uint8_t *header = package->data();
  // With an extension, ulFileNum is exactly PACKAGE_FILE_NUM_WITH_EXTENSION, which together with
  // the entry ID in slot 255 marks the extension.
  PutBe32(header + mFileNumField, hasExtension ? PACKAGE_FILE_NUM_WITH_EXTENSION : uint32_t(mainMembers.size()));
  for (size_t slot = 0; slot < mainMembers.size(); slot++) {
    const PackageMember &member = mainMembers[slot];
    // The package size before the insert is this member's offset.
    PutSlot(header + MainSlotOffset(slot), member.id, package->size(), member.file.size(),
            MemberFileBodyCrc(member.file));
    package->insert(package->end(), member.file.begin(), member.file.end());
  }
  if (hasExtension) {
    std::vector<uint8_t> extensionFile =
        MakeExtensionFile(extMembers, extensionOffset + extensionFileSize, defects.extTableCrc);
    // Slot 255 covers the extension file and every member behind it, so the
    // package length rule still holds.
    uint8_t *slot255 = package->data() + MainSlotOffset(PACKAGE_EXTENSION_SLOT);
    // Slot 255's CRC is the extension file's body CRC, and its length is everything from the
    // extension file to the end.
    PutSlot(slot255, PACKAGE_EXTENSION_ENTRY_ID, extensionOffset, total - extensionOffset,
            MemberFileBodyCrc(extensionFile));
    package->insert(package->end(), extensionFile.begin(), extensionFile.end());
    for (const PackageMember &member : extMembers) package->insert(package->end(), member.file.begin(), member.file.end());
  }

  // The header pointer is taken again after the inserts.
  header = package->data();
  if (defects.lengthOffByOne) {
    // The changed length breaks the main header's total-length rule by exactly one byte.
    size_t slot = mainMembers.empty() ? PACKAGE_EXTENSION_SLOT : 0;
    uint8_t *length = header + MainSlotOffset(slot) + mSlotLengthField;
    PutBe32(length, GetBe32(length) + 1);
  }
  // The header CRC is computed after every other header change, so the altered length is still
  // covered by a correct CRC unless header-crc is also set.
  uint32_t headerCrc = Crc16(header, PACKAGE_HEADER_CRC_LENGTH);
  if (defects.headerCrc) headerCrc ^= 0x0001u;
  PutBe32(header + mMainHeaderCrcField, headerCrc);
  return true;
}

}  // namespace ccpack
