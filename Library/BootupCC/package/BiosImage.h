// BIOS images: what identifies one (its checksum and version text) and how
// the image check reads it, in flash or in memory.
#ifndef BOOTUPCC_BIOS_IMAGE_H_
#define BOOTUPCC_BIOS_IMAGE_H_

#include <Uefi/UefiBaseType.h>

#define BIOS_IMAGE_SIZE 0x100000u
#define BIOS_VERSION_TEXT_SIZE 256u      // at offset 0, compared as a string
#define BIOS_SUM_LENGTH 0xFFFFCu         // bytes the checksum covers
#define BIOS_VERSION_BLOCK_OFFSET 0xB0000u  // 256 bytes holding the version field
#define BIOS_VERSION_FIELD_OFFSET 0xB0004u
#define BIOS_VERSION_FIELD_SIZE 12u
#define BIOS_RELEASE_OFFSET 0xB0005u     // 7 bytes: the release compared against refused ones
#define BIOS_RELEASE_SIZE 7u

// The image check record of one image.
typedef struct {
  UINT32 ulSum;
  CHAR8 acVersion[BIOS_VERSION_TEXT_SIZE];
} BIOS_IMAGE_INFO;

// The checksum of the first 0xFFFFC bytes and the first 256 bytes of the
// image at board address ImageAddress. An address in the flash window is
// read through the flash access protocol into a 1 MiB pool buffer (which
// prints "AddrBuf %x\n" for the base BIOS item); any other address is used
// in place. 0 on success; -1 when the protocol, the pool, the read or the
// mapping fails ("Status=%r\n" for the first three).
INT32 GetBiosImageInfo(UINT32 ImageAddress, BIOS_IMAGE_INFO *Info);

// The same for an image already in memory (1 MiB at Image).
VOID BiosImageInfoOf(CONST UINT8 *Image, BIOS_IMAGE_INFO *Info);

// The check of an image that cannot be read whole: the version text is
// the 256 bytes at offset 0xB0000 of the body and the checksum is 0. 0 on
// success, -1 for a missing argument ("\n\rdwCheckPlyExtBios:para error.\n\r")
// or a body that is not board memory.
INT32 dwCheckPlyExtBios(UINT32 BodyAddress, BIOS_IMAGE_INFO *Info);

// Compares two version texts as strings, looking at no more than their
// 256 bytes: 0 when equal.
INTN BiosVersionCompare(CONST CHAR8 *First, CONST CHAR8 *Second);

#endif  // BOOTUPCC_BIOS_IMAGE_H_
