// kvfs on flash: the erase record of page index 0, the page tag in the
// spare area of every data page and the batch marks the mount reads, with
// the little-endian accessors for them. The object header, bad block
// table, truncation record and snapshot stream have their own headers.
#ifndef KVFS_FORMAT_H_
#define KVFS_FORMAT_H_

#include <Uefi/UefiBaseType.h>

// ---- Erase record (page index 0 of a block) ----
#define KVFS_ERASE_MAGIC 0xA5A5A5A5u
#define KVFS_ERASE_OFF_MAGIC 0
#define KVFS_ERASE_OFF_COUNT 4

// ---- PageTag (spare area of a data page), little-endian ----
#define KVFS_TAG_OFF_BAD 0        // 0xFF on every good page
#define KVFS_TAG_OFF_TYPE 1
#define KVFS_TAG_OFF_WRITTEN 2    // 1 once written, 0xFF erased
#define KVFS_TAG_OFF_BATCH 3      // see KVFS_BATCH_*
#define KVFS_TAG_OFF_SEQ 4
#define KVFS_TAG_OFF_PAGE_ID 8
#define KVFS_TAG_OFF_NAME_SUM 12
#define KVFS_TAG_OFF_LENGTH 14
#define KVFS_TAG_OFF_FATHER 16
#define KVFS_TAG_OFF_OBJECT 20
#define KVFS_TAG_OFF_MTIME 24     // file pages: see KVFS_NO_MTIME
#define KVFS_TAG_OFF_END 28       // 0xFF
#define KVFS_TAG_USED_BYTES 29    // the tag bytes that must fit the spare

// Byte 3 of a tag tells the mount where the pages written by one flush (or
// one block copy) end. Every page of such a batch but the last carries
// KVFS_BATCH_CONTINUES; the last keeps the erased value, so pages written
// without batch marks read as complete. A block whose last written pages
// still say "continues" lost the end of its batch to a power cut.
#define KVFS_BATCH_END 0xFF
#define KVFS_BATCH_CONTINUES 0xFE

// Bytes 24 to 27 of the tag of a file's page (types 1 and 2) carry the
// file's modification time as a close stored it: the close writes its time
// into the tags of the pages it flushes, in the same programs, instead of
// adding a copy of the header page (a log appended to and closed once a
// second would otherwise copy its full first block every other close).
// Every later page of the file and every copy of a page carries at least
// that time. The file's modification time is the newest of its header's
// and of its pages'. KVFS_NO_MTIME: none (every other page, and pages
// written before the field was used, which left these bytes erased; a
// mount that does not know the field sees the header's time).
#define KVFS_NO_MTIME 0xFFFFFFFFu

static inline UINT32 KvfsGet32(CONST UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}
static inline UINT16 KvfsGet16(CONST UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }
static inline VOID KvfsPut32(UINT8 *Bytes, UINT32 Value) {
  Bytes[0] = (UINT8)Value;
  Bytes[1] = (UINT8)(Value >> 8);
  Bytes[2] = (UINT8)(Value >> 16);
  Bytes[3] = (UINT8)(Value >> 24);
}
static inline VOID KvfsPut16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = (UINT8)Value;
  Bytes[1] = (UINT8)(Value >> 8);
}
static inline BOOLEAN KvfsTagIsErased(CONST UINT8 *Tag) { return Tag[KVFS_TAG_OFF_WRITTEN] == 0xFF; }

#endif  // KVFS_FORMAT_H_
