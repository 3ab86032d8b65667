// The BIOS comparators: find the base or extended BIOS in a package and
// decide whether the flash must be rewritten from it, by checksum and
// version text (an unchanged BIOS costs two image reads, no write).
#ifndef BOOTUPCC_BIOS_FILE_COMPARE_H_
#define BOOTUPCC_BIOS_FILE_COMPARE_H_

#include <Uefi/UefiBaseType.h>

// Bits and values of the comparator result word.
#define BIOS_CMP_NOT_FOUND 0u
#define BIOS_CMP_REWRITE 0x2u
#define BIOS_CMP_FOUND 0x200u
#define BIOS_CMP_PACKAGE_UNUSABLE 0x10000u  // argument missing, main header bad, member outside
#define BIOS_CMP_REFUSED 0x20000u           // the package's ExtBios is a refused release; alone

// Type flag: a type 1 image lies in a package the image check cannot read
// whole (a package in the flash window); it is always written.
#define BIOS_IMAGE_TYPE2 0u
#define BIOS_IMAGE_TYPE1 1u

// The ExtBios release that is never written.
#define EXT_BIOS_REFUSED_RELEASE "9.60.69"

// The package of PackageLength bytes at board address PackageAddress. On a
// match the outputs are the board address of the member's body, its length
// (ulFileLen - 352) and the type flag. A body too short to hold a BIOS
// image is not read by the image check: it is reported for rewriting and
// refused by the check before the write.
UINT32 getBaseBiosFileAddr(UINT32 PackageAddress, UINT32 PackageLength, UINT32 *BodyAddress, UINT32 *BodyLength,
                           UINT32 *ImageType);

// The same for the extended BIOS. Besides the checksum and the version
// text, the flash is also rewritten when the boot-ROM flag does not show a
// completed write, so a write cut off after its last byte is made again.
UINT32 getBootFileAddr(UINT32 PackageAddress, UINT32 PackageLength, UINT32 *BodyAddress, UINT32 *BodyLength,
                       UINT32 *ImageType);

#endif  // BOOTUPCC_BIOS_FILE_COMPARE_H_
