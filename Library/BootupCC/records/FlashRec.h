// Reading and writing the boot record (Records/FlashRec.h) in its two flash
// copies. Results are int32: 0 for success; see each operation.
#ifndef BOOTUPCC_FLASH_REC_H_
#define BOOTUPCC_FLASH_REC_H_

#include <Library/BootupCCLib.h>
#include <Records/FlashRec.h>
#include <Uefi/UefiBaseType.h>

// FIRST_CONFIG_MARKER while FlashRecGet found no valid copy; the boot
// configuration file clears it once it has been applied.
extern INT32 gFirstConfigMarker;

// CRC-16 of bytes 0x002..0x77F, as stored in the crc field.
UINT16 FlashRecCrc(CONST FlashRec *Record);

// Stores Record at Offset unless that copy already holds exactly these bytes
// and is valid; the record's crc is updated. The written copy is read back
// into a scratch buffer and must read valid and equal to Record. A record
// whose bytes 0x002..0x77F are all zero can never be valid and is refused.
// 0 = nothing to do or written and verified; -1 = failure. Record keeps the
// caller's content whatever happens on the flash.
INT32 FlashRecWrite(FlashRec *Record, UINT32 Offset);

// FlashRecGet's results that leave a record worth storing: a valid copy,
// or first configuration (the empty default). Any other result means the
// flash could not be read, and storing would overwrite copies unseen.
BOOLEAN FlashRecMayStore(INT32 GetResult);

// FlashRecRead, FlashRecGet and FlashRecPut are in Library/BootupCCLib.h.

#endif  // BOOTUPCC_FLASH_REC_H_
