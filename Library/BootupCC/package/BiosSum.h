// The 32-bit checksum of BIOS images.
#ifndef BOOTUPCC_BIOS_SUM_H_
#define BOOTUPCC_BIOS_SUM_H_

#include <Uefi/UefiBaseType.h>

// The MSB-first CRC-32 register (polynomial 0x04C11DB7) in its augmented
// form: for each byte b, Sum = T[Sum >> 24] XOR ((Sum << 8) OR b), with no
// final XOR. Not the common CRC-32: images carry no augmentation bytes and
// the stored sums were made this way. Updates Sum over Length bytes at
// Data and returns it; callers start from 0. The table is built on first
// use, so the routine is not re-entrant.
UINT32 CalcBiosSum(CONST VOID *Data, UINT32 Length, UINT32 Sum);

#endif  // BOOTUPCC_BIOS_SUM_H_
