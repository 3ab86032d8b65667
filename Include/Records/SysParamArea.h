// The system parameter area: a 4096-byte record kept twice in the boot
// flash (main and backup item), read by the operating system for its boot
// line and network identity. Little-endian; every setting after the header
// is a 32-bit tag and a 32-bit value, present only when its tag holds the
// expected four characters (tags are written here as the words whose bytes
// in flash spell them).
#ifndef RECORDS_SYS_PARAM_AREA_H_
#define RECORDS_SYS_PARAM_AREA_H_

#include <Uefi/UefiBaseType.h>

#define SYS_PARAM_MAIN_ADDR 0x40480000u
#define SYS_PARAM_BACKUP_ADDR 0x406A0000u
#define SYS_PARAM_SIZE 4096u

// Byte offsets in the record.
#define SP_OFF_CHECKSUM 0u       // SysParamSum of bytes 16..4095
#define SP_OFF_WRITE_COUNT 4u
#define SP_OFF_WORD8 8u
#define SP_OFF_TAG 12u
#define SP_OFF_BOOT_LINE 16u     // 256 bytes of text
#define SP_OFF_BOOT_LINE_TAG 272u
#define SP_OFF_ADDRESS 276u      // tag, value
#define SP_OFF_MASK 284u
#define SP_OFF_NE_ID 292u
#define SP_OFF_TENS 300u
#define SP_OFF_GATEWAY 308u
#define SP_OFF_RESERVED1 316u    // 252 bytes
#define SP_OFF_WORD568 568u
#define SP_OFF_PIBD 572u
#define SP_OFF_DIDN 580u
#define SP_OFF_DITR 588u
#define SP_OFF_PTVD 596u
#define SP_OFF_MAC_TABLE 604u    // 8 entries of 12 bytes
#define SP_OFF_SBMT 700u
#define SP_OFF_UBOD 708u
#define SP_OFF_WORD760 760u
#define SP_OFF_USER 764u         // 20 bytes
#define SP_OFF_PASS_TAG1 784u
#define SP_OFF_WORD824 824u
#define SP_OFF_WORD896 896u
#define SP_OFF_PASS_HASH 900u    // 256 bytes of text
#define SP_OFF_SALT 1156u        // 32 bytes of text
#define SP_OFF_PASS_TAG2 1188u
#define SP_OFF_RESERVED2 1192u   // to the end

#define SP_CHECKSUM_FROM 16u
#define SP_CHECKSUM_LENGTH (SYS_PARAM_SIZE - SP_CHECKSUM_FROM)
#define SP_BOOT_LINE_SIZE 256u
#define SP_USER_SIZE 20u
#define SP_PASS_HASH_SIZE 256u
#define SP_SALT_SIZE 32u
#define SP_MAC_ENTRIES 8u
#define SP_MAC_ENTRY_SIZE 12u

// Tags.
#define SP_TAG_RECORD SIGNATURE_32('V', 'S', 'Y', 'S')
#define SP_TAG_BOOT_LINE SIGNATURE_32('T', 'O', 'O', 'B')       // 0x424F4F54
#define SP_TAG_BOOT_LINE_UNSET SIGNATURE_32('U', 'O', 'O', 'B')
#define SP_TAG_ADDRESS_SET SIGNATURE_32('P', 'I', 'E', 'N')     // set explicitly
#define SP_TAG_ADDRESS_DERIVED SIGNATURE_32('Q', 'I', 'E', 'N') // from the NE ID
#define SP_TAG_MASK SIGNATURE_32('K', 'S', 'M', 'S')
#define SP_TAG_NE_ID SIGNATURE_32('D', 'I', 'E', 'N')
#define SP_TAG_TENS SIGNATURE_32('T', 'E', 'N', 'S')
#define SP_TAG_GATEWAY SIGNATURE_32('Y', 'A', 'W', 'G')
#define SP_TAG_PIBD SIGNATURE_32('P', 'I', 'B', 'D')
#define SP_TAG_DIDN SIGNATURE_32('D', 'I', 'D', 'N')
#define SP_TAG_DITR SIGNATURE_32('D', 'I', 'T', 'R')
#define SP_TAG_PTVD SIGNATURE_32('P', 'T', 'V', 'D')
#define SP_TAG_SBMT SIGNATURE_32('S', 'B', 'M', 'T')
#define SP_TAG_UBOD SIGNATURE_32('U', 'B', 'O', 'D')
#define SP_TAG_PASSWORD SIGNATURE_32('S', 'S', 'A', 'P')

// The board management network's prefix P (a class B network): the
// address derived from the NE ID is P + (NE ID AND 0xFFFF).
#define SP_MANAGEMENT_PREFIX 0xAC100000u  // 172.16.0.0
#define SP_DEFAULT_NE_ID 0xFFFEu
#define SP_DEFAULT_MASK 0xFFFF0000u

// The boot-ROM valid flag word shares the backup item's first 4 KiB: it is
// the record's last word (inside the checksummed range).
#define SP_OFF_BOOT_ROM_FLAG 4092u

#endif  // RECORDS_SYS_PARAM_AREA_H_
