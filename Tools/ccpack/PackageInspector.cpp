/*
 * Checks a package image against the layout rules and prints a report. InspectPackage makes an
 * Inspector over the bytes and calls Run once. Run checks the main header CRC and ulFileNum,
 * decides whether slot 255 is an extension entry, then runs CheckMainTable, CheckExtension and
 * CheckTotalLength in turn. Each check appends to problems_ (inconsistencies) or to warnings_
 * (things the board does not check). Run prints both lists and a verdict, and returns only the
 * problems. Member headers, bodies and the extension table are read only after Inside has
 * confirmed they lie in the file.
 */
#include "PackageInspector.h"

#include <fmt/format.h>

#include "ByteOrder.h"
#include "Compressors.h"
#include "Crc16.h"
#include "MemberFile.h"
#include "MemberIds.h"
#include "PackageFields.h"

namespace ccpack {

namespace {

struct Descriptor {
  uint32_t id, offset, length, crc;
};

// Main-table slots and extension descriptors share this layout, so one reader serves both tables.
Descriptor ReadDescriptor(const uint8_t *p) {
  return {GetBe32(p + mSlotIdField), GetBe32(p + mSlotOffsetField), GetBe32(p + mSlotLengthField),
          GetBe32(p + mSlotCrcField)};
}

// An unknown ID prints as "0x12345678"; a known one has its name appended.
std::string IdWithName(uint32_t id) {
  std::string name = KnownIdName(id);
  return name.empty() ? fmt::format("0x{:08X}", id) : fmt::format("0x{:08X} {}", id, name);
}

class Inspector {
 public:
  Inspector(const std::vector<uint8_t> &package, FILE *out) : p_(package.data()), size_(package.size()), out_(out) {}

  std::vector<std::string> Run(const std::string &name);

 private:
  void Fail(const std::string &text) { problems_.push_back(text); }
  void Warn(const std::string &text) { warnings_.push_back(text); }
  // Written as length <= size_ - offset after offset <= size_, so no sum can overflow. For
  // example, with size 0x2000 and offset 0x1F00, a length of 0x200 fails because 0x200 > 0x100.
  bool Inside(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  void PrintMemberHeading(const char *column) {
    fmt::print(out_, "  {:<5} {:<10}  {:<10} {:<10} {:<10}  {:<10}  {:<11} {}\n", column, "id", "name", "offset",
               "length", "version", "compression", "crc");
  }
  void CheckMember(const std::string &column, const std::string &where, const Descriptor &d);
  void CheckMainTable(uint32_t fileNum, bool hasExtension);
  void CheckExtension(const Descriptor &entry);
  void CheckTotalLength();

  const uint8_t *p_;
  uint64_t size_;
  FILE *out_;
  std::vector<std::string> problems_;
  std::vector<std::string> warnings_;  // what the board never checks but a damaged member shows
};

// Prints one row per member and fills it in as values become known, so a failed check ends the row
// with "-". It checks that the header and body lie in the file, the body CRC, the header CRC (a
// warning only), and that ulFileLen equals header plus body and lies in the file.
void Inspector::CheckMember(const std::string &column, const std::string &where, const Descriptor &d) {
  std::string name = KnownIdName(d.id);
  fmt::print(out_, "  {:<5} 0x{:08X}  {:<10} 0x{:08X} 0x{:08X}  ", column, d.id, name.empty() ? "-" : name, d.offset,
             d.length);
  if (!Inside(d.offset, PROGRAM_HEADER_SIZE)) {
    fmt::print(out_, "{:<10}  {:<11} {}\n", "-", "-", "-");
    Fail(fmt::format("{}: program header at 0x{:08X} runs past the end of the file", where, d.offset));
    return;
  }
  const uint8_t *header = p_ + d.offset;
  uint32_t version = GetBe32(header + mVersionField);
  uint32_t bodyLength = GetBe32(header + mLengthField);
  uint32_t storedCrc = GetBe32(header + mBodyCrcField);
  uint32_t compression = GetBe32(header + mCompressionField);
  fmt::print(out_, "0x{:08X}  {:<11} ", version, CompressionName(compression));
  // The start is widened to 64 bits, so an offset near 4 GiB cannot wrap past the check.
  if (!Inside(uint64_t(d.offset) + PROGRAM_HEADER_SIZE, bodyLength)) {
    fmt::print(out_, "-\n");
    Fail(fmt::format("{}: body of 0x{:08X} bytes runs past the end of the file", where, bodyLength));
  } else {
    uint16_t computed = Crc16(header + PROGRAM_HEADER_SIZE, bodyLength);
    // Only the low 16 bits of the stored word are compared, since Crc16 yields 16 bits.
    bool ok = uint16_t(storedCrc) == computed;
    fmt::print(out_, "{}\n", ok ? "ok" : "BAD");
    if (!ok) Fail(fmt::format("{}: body CRC stored 0x{:08X}, computed 0x{:04X}", where, storedCrc, computed));
  }
  // The board checks the program header CRC of the extension file only; for
  // a member a wrong one still means a changed header field (its version,
  // say), so it is worth a warning.
  uint32_t headerCrc = GetBe32(header + mHeaderCrcField);
  uint16_t headerComputed = Crc16(header + PROGRAM_HEADER_CRC_START, PROGRAM_HEADER_CRC_LENGTH);
  // Here the whole 32-bit word is compared, so a nonzero upper half also counts as a mismatch.
  if (headerCrc != headerComputed) {
    Warn(fmt::format("{}: program header CRC stored 0x{:08X}, computed 0x{:04X} (the board does not check it)", where,
                     headerCrc, headerComputed));
  }
  uint64_t memberLength = uint64_t(bodyLength) + PROGRAM_HEADER_SIZE;
  // For example, a body of 0x100 bytes needs ulFileLen to be 0x100 + PROGRAM_HEADER_SIZE.
  if (d.length != memberLength) {
    Fail(fmt::format("{}: ulFileLen 0x{:08X}, but program header and body take 0x{:08X}", where, d.length,
                     memberLength));
  }
  // This is checked apart from the body because ulFileLen may disagree with the header and still
  // reach past the end.
  if (!Inside(d.offset, d.length)) {
    Fail(fmt::format("{}: ulFileLen 0x{:08X} from 0x{:08X} runs past the end of the file", where, d.length, d.offset));
  }
}

// ulFileNum is capped at 256, so a bad count never indexes beyond the table. With an extension,
// the member slots are the first PACKAGE_MAIN_SLOTS; without one, they are the listed slots. A
// slot counts as used if its ID or its length is nonzero.
void Inspector::CheckMainTable(uint32_t fileNum, bool hasExtension) {
  uint32_t listed = fileNum > PACKAGE_FILE_NUM_WITH_EXTENSION ? PACKAGE_FILE_NUM_WITH_EXTENSION : fileNum;
  uint32_t memberSlots = hasExtension ? PACKAGE_MAIN_SLOTS : listed;
  uint32_t used = 0;
  for (uint32_t slot = 0; slot < memberSlots && slot < listed; slot++) {
    Descriptor d = ReadDescriptor(p_ + MainSlotOffset(slot));
    if (d.id != 0 || d.length != 0) used++;
  }
  fmt::print(out_, "main table: {} of {} slots used, {}\n", used, memberSlots,
             hasExtension ? "slot 255 is the extension entry" : "no extension");
  PrintMemberHeading("slot");
  // Walks every slot up to 255 but leaves slot 255 to CheckExtension when it holds the extension
  // entry. Slots beyond ulFileNum are only shown, and only when non-empty, because
  // CheckTotalLength still adds their lengths.
  for (uint32_t slot = 0; slot <= PACKAGE_EXTENSION_SLOT; slot++) {
    if (hasExtension && slot == PACKAGE_EXTENSION_SLOT) break;
    Descriptor d = ReadDescriptor(p_ + MainSlotOffset(slot));
    bool empty = d.id == 0 && d.length == 0 && d.offset == 0;
    if (slot >= listed) {
      // The board never looks here, but the length still counts.
      if (!empty) {
        fmt::print(out_, "  {:<5} 0x{:08X}  not listed (beyond ulFileNum), ulFileLen 0x{:08X}\n", slot, d.id, d.length);
      }
      continue;
    }
    // An all-zero slot inside the listed range is skipped silently.
    if (empty) continue;
    CheckMember(std::to_string(slot), fmt::format("slot {} ({})", slot, IdWithName(d.id)), d);
  }
}

// Checks the file that slot 255 points to: its ID, that the entry CRC equals its body CRC, and its
// header CRC. Unlike for members, a bad header CRC here is a problem, not a warning. It then
// checks the body CRC, that the entry covers the file, the table's count and CRC, and each
// descriptor as a member at its absolute package offset.
void Inspector::CheckExtension(const Descriptor &entry) {
  fmt::print(out_, "extension entry: slot 255, offset 0x{:08X}, length 0x{:08X}, CRC 0x{:08X}\n", entry.offset,
             entry.length, entry.crc);
  if (!Inside(entry.offset, PROGRAM_HEADER_SIZE)) {
    fmt::print(out_, "extension file: -\n");
    Fail(fmt::format("extension file at 0x{:08X} runs past the end of the file", entry.offset));
    return;
  }
  const uint8_t *header = p_ + entry.offset;
  uint32_t fileId = GetBe32(header + mIdField);
  uint32_t headerCrc = GetBe32(header + mHeaderCrcField);
  uint16_t headerComputed = Crc16(header + PROGRAM_HEADER_CRC_START, PROGRAM_HEADER_CRC_LENGTH);
  uint32_t count = GetBe32(header + mExtFileNumField);
  uint32_t bodyLength = GetBe32(header + mLengthField);
  uint32_t bodyCrc = GetBe32(header + mBodyCrcField);
  if (fileId != PACKAGE_EXTENSION_FILE_ID) {
    Fail(fmt::format("extension file ID 0x{:08X}, expected 0x{:08X}", fileId, PACKAGE_EXTENSION_FILE_ID));
  }
  // All 32 bits are compared here, not just the low half.
  if (bodyCrc != entry.crc) {
    Fail(fmt::format("extension entry CRC 0x{:08X} differs from the extension file's body CRC 0x{:08X}", entry.crc,
                     bodyCrc));
  }
  if (headerCrc != headerComputed) {
    Fail(fmt::format("extension file header CRC stored 0x{:08X}, computed 0x{:04X}", headerCrc, headerComputed));
  }
  std::string bodyVerdict = "-";
  if (!Inside(uint64_t(entry.offset) + PROGRAM_HEADER_SIZE, bodyLength)) {
    Fail(fmt::format("extension file body of 0x{:08X} bytes runs past the end of the file", bodyLength));
  } else {
    uint16_t computed = Crc16(header + PROGRAM_HEADER_SIZE, bodyLength);
    bodyVerdict = uint16_t(bodyCrc) == computed ? "ok" : "BAD";
    if (bodyVerdict != "ok") {
      Fail(fmt::format("extension file body CRC stored 0x{:08X}, computed 0x{:04X}", bodyCrc, computed));
    }
  }
  // This is only a lower bound, because the entry also spans the extension members laid out behind
  // the file.
  if (uint64_t(entry.length) < uint64_t(bodyLength) + PROGRAM_HEADER_SIZE) {
    Fail(fmt::format("extension entry ulFileLen 0x{:08X} is shorter than the extension file (0x{:08X})", entry.length,
                     uint64_t(bodyLength) + PROGRAM_HEADER_SIZE));
  }

  // The table size comes from ulExtFileNum in the header, not from the count stored in the table.
  uint64_t tableLength = ExtensionTableSize(count);
  const uint64_t tableOffset = uint64_t(entry.offset) + PROGRAM_HEADER_SIZE;
  fmt::print(out_, "extension file: ID 0x{:08X}, ulExtFileNum {}, header CRC {}, body CRC {}", fileId, count,
             headerCrc == headerComputed ? "ok" : "BAD", bodyVerdict);
  // A table running past the file stops the check, since its descriptors cannot be read. A table
  // that is merely longer than the body is reported, and reading goes on.
  if (!Inside(tableOffset, tableLength)) {
    fmt::print(out_, ", table -\n");
    Fail(fmt::format("extension table of {} descriptors runs past the end of the file", count));
    return;
  }
  if (tableLength > bodyLength) {
    Fail(fmt::format("extension table of {} descriptors (0x{:08X} bytes) is longer than the extension file body "
                     "(0x{:08X})",
                     count, tableLength, bodyLength));
  }
  const uint8_t *table = p_ + tableOffset;
  uint32_t tableCount = GetBe32(table + EXTENSION_TABLE_COUNT_OFFSET);
  // The CRC word is the table's last word and covers the head and the descriptors. With 2
  // descriptors, it sits at EXTENSION_TABLE_HEAD + 2 * PACKAGE_FILE_DESC_SIZE.
  const uint64_t crcAt = tableLength - EXTENSION_TABLE_CRC_SIZE;
  uint32_t tableCrc = GetBe32(table + crcAt);
  uint16_t tableComputed = Crc16(table, crcAt);
  fmt::print(out_, ", table count {}, table CRC {}\n", tableCount, tableCrc == tableComputed ? "ok" : "BAD");
  if (tableCount != count) {
    Fail(fmt::format("extension table count {} differs from ulExtFileNum {}", tableCount, count));
  }
  if (tableCrc != tableComputed) {
    Fail(fmt::format("extension table CRC stored 0x{:08X}, computed 0x{:04X}", tableCrc, tableComputed));
  }
  fmt::print(out_, "extension table: {} members\n", count);
  PrintMemberHeading("ext");
  // The loop iterates by ulExtFileNum, which is the count the table was sized by above.
  for (uint32_t i = 0; i < count; i++) {
    Descriptor d = ReadDescriptor(table + EXTENSION_TABLE_HEAD + PACKAGE_FILE_DESC_SIZE * i);
    CheckMember(std::to_string(i), fmt::format("extension descriptor {} ({})", i, IdWithName(d.id)), d);
  }
}

// Adds ulFileLen over all 256 slots, including slot 255 and slots beyond ulFileNum, and expects
// the main header size plus that sum to equal the file size. For example, lengths 0x200 and 0x300
// require a file of the main header size + 0x500 bytes.
void Inspector::CheckTotalLength() {
  uint64_t sum = 0;  // 64 bits: 256 lengths of up to 4 GiB must not wrap
  for (uint32_t slot = 0; slot <= PACKAGE_EXTENSION_SLOT; slot++) {
    sum += GetBe32(p_ + MainSlotOffset(slot) + mSlotLengthField);
  }
  uint64_t expected = PACKAGE_MAIN_HEADER_SIZE + sum;
  bool ok = expected == size_;
  fmt::print(out_, "package length: 0x1824 + 0x{:X} = 0x{:X}, file 0x{:X}: {}\n", sum, expected, size_,
             ok ? "ok" : "BAD");
  if (!ok) {
    Fail(fmt::format("package length: 0x1824 + sum of ulFileLen = 0x{:X}, but the file has 0x{:X} bytes", expected,
                     size_));
  }
}

// A file shorter than the main header skips every other check and goes straight to the summary.
std::vector<std::string> Inspector::Run(const std::string &name) {
  fmt::print(out_, "package {}: {} bytes\n", name, size_);
  if (size_ < PACKAGE_MAIN_HEADER_SIZE) {
    Fail(fmt::format("the file is shorter than the main header (0x{:X} bytes)", PACKAGE_MAIN_HEADER_SIZE));
  } else {
    uint32_t fileNum = GetBe32(p_ + mFileNumField);
    uint32_t storedCrc = GetBe32(p_ + mMainHeaderCrcField);
    uint16_t computedCrc = Crc16(p_, PACKAGE_HEADER_CRC_LENGTH);
    bool crcOk = storedCrc == computedCrc;
    fmt::print(out_, "header: ulFileNum {}, CRC stored 0x{:08X}, computed 0x{:04X}: {}\n", fileNum, storedCrc,
               computedCrc, crcOk ? "ok" : "BAD");
    // A nonzero upper half also makes crcOk false, so only this one message is reported for it.
    if ((storedCrc >> 16) != 0) {
      Fail(fmt::format("header CRC field 0x{:08X}: its upper half is not zero", storedCrc));
    } else if (!crcOk) {
      Fail(fmt::format("header CRC stored 0x{:08X}, computed 0x{:04X}", storedCrc, computedCrc));
    }
    if (fileNum > PACKAGE_FILE_NUM_WITH_EXTENSION) {
      Fail(fmt::format("ulFileNum {} is above 256", fileNum));
    }
    Descriptor slot255 = ReadDescriptor(p_ + MainSlotOffset(PACKAGE_EXTENSION_SLOT));
    // An extension needs both ulFileNum equal to 256 and the entry ID in slot 255; otherwise slot
    // 255 is read as an ordinary slot.
    bool hasExtension = fileNum == PACKAGE_FILE_NUM_WITH_EXTENSION && slot255.id == PACKAGE_EXTENSION_ENTRY_ID;
    CheckMainTable(fileNum, hasExtension);
    if (hasExtension) {
      CheckExtension(slot255);
    } else {
      fmt::print(out_, "extension: none\n");
    }
    CheckTotalLength();
  }
  // Warnings print before problems. For example, 2 problems and 1 warning end with "result: 2
  // inconsistencies, 1 warning".
  for (const std::string &warning : warnings_) fmt::print(out_, "WARNING: {}\n", warning);
  for (const std::string &problem : problems_) fmt::print(out_, "INCONSISTENT: {}\n", problem);
  std::string warned =
      warnings_.empty() ? "" : fmt::format(", {} warning{}", warnings_.size(), warnings_.size() == 1 ? "" : "s");
  if (problems_.empty()) {
    fmt::print(out_, "result: consistent{}\n", warned);
  } else {
    fmt::print(out_, "result: {} inconsistenc{}{}\n", problems_.size(), problems_.size() == 1 ? "y" : "ies", warned);
  }
  return problems_;
}

}  // namespace

// A fresh Inspector per call, so problems and warnings never carry over between packages.
std::vector<std::string> InspectPackage(const std::vector<uint8_t> &package, const std::string &name, FILE *out) {
  return Inspector(package, out).Run(name);
}

}  // namespace ccpack
