// The check a BIOS member of a package must pass before it is written to
// the flash: a BIOS image reaches the flash only whole and intact.
#ifndef BOOTUPCC_BIOS_MEMBER_CHECK_H_
#define BOOTUPCC_BIOS_MEMBER_CHECK_H_

#include <Uefi/UefiBaseType.h>

// The member's body of BodyLength bytes at board address BodyAddress
// (behind its program header) must be at least one BIOS image long (the
// checksum and version text cover 1 MiB: a shorter body would compare
// unequal and be written again at every boot), at most MaxLength (the flash
// item's size: more would overwrite the areas behind it), agree with the
// body length of its program header, and match the body CRC there. Name
// ("BaseBios", "extbios") goes into the logged reason. 0 or -1.
INT32 BiosMemberCheck(UINT32 BodyAddress, UINT32 BodyLength, UINT32 MaxLength, CONST CHAR8 *Name);

#endif  // BOOTUPCC_BIOS_MEMBER_CHECK_H_
