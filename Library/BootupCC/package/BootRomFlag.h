// The boot-ROM flag word at flash offset 0x6A0FFC: 0 while an extended BIOS
// is being written, 0x5A5A5A5A once a write has completed. The boot ROM
// reads it to tell a complete extended BIOS from an interrupted one.
//
// BTRM_ValidFlagSet is the only routine that writes the word. It is the
// last word of the first 4 KiB of the backup system parameter item, whose
// record carries a checksum: code that maintains that record must leave
// the word to this routine (or set it through it) and keep the record's
// checksum right around it.
#ifndef BOOTUPCC_BOOT_ROM_FLAG_H_
#define BOOTUPCC_BOOT_ROM_FLAG_H_

#include <Uefi/UefiBaseType.h>

#define BOOT_ROM_FLAG_ADDRESS 0x406A0FFCu
#define BOOT_ROM_FLAG_WRITING 0u
#define BOOT_ROM_FLAG_VALID 0x5A5A5A5Au

// Arguments of BTRM_ValidFlagSet.
#define BTRM_FLAG_VALID 0u    // the write is complete
#define BTRM_FLAG_WRITING 1u  // a write is about to start

// Writes the flag's writing value (State 1) or its valid value (State 0).
// 0 on success; 1 for a State above 1; 2 when the flash write failed.
UINT32 BTRM_ValidFlagSet(UINT32 State);

// The flag as the boot ROM reads it from the mapped flash; 0xFFFFFFFF when
// the word cannot be mapped (as erased flash reads).
UINT32 BootRomFlagRead(VOID);

#endif  // BOOTUPCC_BOOT_ROM_FLAG_H_
