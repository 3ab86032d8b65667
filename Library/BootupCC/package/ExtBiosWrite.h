// Writing a whole extended BIOS image into its flash item with the
// boot-ROM flag around it, as the restores and the test-mode rewrite do.
#ifndef BOOTUPCC_EXT_BIOS_WRITE_H_
#define BOOTUPCC_EXT_BIOS_WRITE_H_

#include <Uefi/UefiBaseType.h>

#include "package/BiosImage.h"

// Reads the flash ExtBios check record.
INT32 ExtBiosFlashInfo(BIOS_IMAGE_INFO *Info);

#define EXT_BIOS_WRITE_FAILED (-1)  // the flag or the flash write failed
#define EXT_BIOS_CHECK_FAILED (-2)  // the flash does not read back the image

// Writes the 1 MiB Image over the ExtBios item and reads it back (up to
// three checks) until the flash carries the image's checksum and version.
// The boot-ROM flag holds its writing value from before the first byte and
// turns valid only once the read-back matches; a failed or cut-off write
// leaves it at the writing value. 0 or one of the results above.
INT32 ExtBiosWriteVerified(CONST UINT8 *Image);

#endif  // BOOTUPCC_EXT_BIOS_WRITE_H_
