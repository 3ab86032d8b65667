// The CRC-16 routines behind CalcCrc16 (declared in Library/BootupCCLib.h).
#ifndef BOOTUPCC_PACKAGE_CRC_H_
#define BOOTUPCC_PACKAGE_CRC_H_

#include <Library/BootupCCLib.h>

// The reference: one table lookup per byte.
VOID CalcCrc16Bytewise(CONST VOID *Data, UINT32 Length, UINT16 *Crc);

// Eight bytes per step through eight tables (slicing); the tail goes
// through the byte loop.
VOID CalcCrc16Sliced(CONST VOID *Data, UINT32 Length, UINT16 *Crc);

#endif  // BOOTUPCC_PACKAGE_CRC_H_
