// Writing a BIOS image into its flash item. Neither writer erases first:
// the flash access protocol's Write leaves the range reading back as
// written.
#ifndef BOOTUPCC_BIOS_FLASH_WRITE_H_
#define BOOTUPCC_BIOS_FLASH_WRITE_H_

#include <Uefi/UefiBaseType.h>

// Writes Length bytes at Body into the extended BIOS item. The boot-ROM
// flag holds its writing value from before the first byte until the whole
// image is written; a write that fails or is cut off leaves it there.
// 0 on success; -1 for a length above the item's maximum, a flag that
// cannot be set or a missing flash access protocol; the failing status of
// the write.
INT32 LoadExtBios(CONST UINT8 *Body, UINT32 Length);

// Writes Length bytes at Body into the base BIOS item through the generic
// flash writer. 0 on success; -1 for a length above the item's maximum
// or a failed write.
INT32 LoadBaseBios(CONST UINT8 *Body, UINT32 Length);

#endif  // BOOTUPCC_BIOS_FLASH_WRITE_H_
