// The boot flash map: where each area lies, as offsets from the flash base
// (the flash access protocol takes offsets; the flash is also mapped for
// reading at FLASH_MAPPED_BASE).
#ifndef RECORDS_BOOT_FLASH_MAP_H_
#define RECORDS_BOOT_FLASH_MAP_H_

#define FLASH_MAPPED_BASE 0x40000000u
#define BOOT_FLASH_SIZE 0x1000000u

#define FLASH_BASE_BIOS_OFFSET 0x000000u          // base BIOS, 2 MiB
#define FLASH_TEST_AREA_OFFSET 0x400000u
#define FLASH_SYS_PARAM_OFFSET 0x480000u          // system parameter area
#define FLASH_EXT_BIOS_OFFSET 0x4A0000u           // extended BIOS, 2 MiB
#define FLASH_SYS_PARAM_BACKUP_OFFSET 0x6A0000u
#define FLASH_BOOT_ROM_FLAG_OFFSET 0x6A0FFCu      // boot-ROM valid flag word
#define FLASH_MANU_INFO_OFFSET 0x6C0000u          // manufacturing information area
#define FLASH_UPGRADE_MARKER_OFFSET 0x700000u     // two 128 KiB blocks
#define FLASH_UPGRADE_MARKER_BACKUP_OFFSET 0x720000u
#define FLASH_APP_INFO_OFFSET 0x800000u
#define FLASH_BOOT_RECORD_OFFSET 0x860000u
#define FLASH_BOOT_RECORD_BACKUP_OFFSET 0x9C0000u

// Words of the test area.
#define TEST_PARAM_RECORD_OFFSET 0x400800u        // 90 bytes
#define TEST_BOOT_WORD_OFFSET 0x400860u
#define TEST_REQUEST_WORD_OFFSET 0x400864u
#define KR_FLAG_WORD_OFFSET 0x4008C8u
#define TEST_MODE_MAGIC 0x1234ABCDu

#endif  // RECORDS_BOOT_FLASH_MAP_H_
