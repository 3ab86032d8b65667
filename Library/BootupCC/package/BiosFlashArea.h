// The BIOS items of the boot flash and the generic flash writer the BIOS
// code writes them with.
#ifndef BOOTUPCC_BIOS_FLASH_AREA_H_
#define BOOTUPCC_BIOS_FLASH_AREA_H_

#include <Uefi/UefiBaseType.h>

// Board addresses from FLASH_MAPPED_BASE up to this one (inclusive) are
// boot flash addresses: the flash window is 128 MiB.
#define FLASH_WINDOW_LAST 0x48000000u

// One flash item: its maximum length, its mapped address, and a word that
// is not read here.
typedef struct {
  UINT32 dwMaxLen;
  UINT32 dwFlashItemAddr;
  UINT32 dwReserved;
} FLASH_ITEM;

typedef struct {
  FLASH_ITEM struBaseBios;
  FLASH_ITEM struExtBios;
} FLASH_AREA;

// 2 MiB each: the base BIOS at 0x40000000, the extended BIOS at 0x404A0000.
extern CONST FLASH_AREA g_struFlashArea;

// TRUE for an address in the boot flash window.
BOOLEAN FlashWindowHolds(UINT32 Address);

// Writes Length bytes from Source at a flash address (an address at or
// above 0x40000000 is turned into an offset from the flash base; a smaller
// one is taken as the offset). Prints "Status=%r\n" when the flash access
// protocol is missing and "Flash Write Error,Status=%r\n" when the write
// fails; returns the status.
EFI_STATUS FlashItemWrite(UINT32 Address, CONST VOID *Source, UINT32 Length);

#endif  // BOOTUPCC_BIOS_FLASH_AREA_H_
