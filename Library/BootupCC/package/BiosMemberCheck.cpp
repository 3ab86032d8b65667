/*
 * Checks a BIOS member body before it may be written: its length must lie between one image and
 * the item's maximum, its program header must give the same body length, and a CRC16 over the body
 * must match the header.
 */
#include "package/BiosMemberCheck.h"

#include <Library/BoardBindingLib.h>
#include <Package/PackageFormat.h>

#include "package/BiosImage.h"
#include "records/BootLog.h"

INT32 BiosMemberCheck(UINT32 BodyAddress, UINT32 BodyLength, UINT32 MaxLength, CONST CHAR8 *Name) {
  // Example: a body of 0xFFFFF bytes fails, while any length from 0x100000 up to MaxLength passes.
  if (BodyLength < BIOS_IMAGE_SIZE || BodyLength > MaxLength) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The %a in the package is 0x%x bytes long: no BIOS image!\n\r",
             Name, BodyLength);
    return -1;
  }
  CONST SProgramFileHeader_S *Header =
      (CONST SProgramFileHeader_S *)PhysMemMap(BodyAddress - PROGRAM_HEADER_SIZE, PROGRAM_HEADER_SIZE + BodyLength);
  if (Header == NULL) return -1;
  // Header fields are big-endian.
  UINT32 HeaderLength = BYTE_SWAP32(Header->ulLength);
  if (HeaderLength != BodyLength) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The %a in the package says its body is 0x%x bytes long!\n\r",
             Name, HeaderLength);
    return -1;
  }
  UINT16 Crc = 0;
  // The CRC starts at 0 and covers the body only, not the header.
  CalcCrc16((CONST UINT8 *)Header + PROGRAM_HEADER_SIZE, BodyLength, &Crc);
  // Only the low 16 bits of the swapped header word are compared with the CRC.
  if ((UINT16)BYTE_SWAP32(Header->ulBodyCrc) != Crc) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The %a in the package fails its body CRC (%x)!\n\r", Name,
             (UINT32)Crc);
    return -1;
  }
  return 0;
}
