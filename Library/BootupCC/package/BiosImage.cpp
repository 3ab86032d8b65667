/*
 * Builds image check records, each holding the first 256 bytes of an image as version text plus a
 * checksum, from an image in flash, in memory, or from the version block of a body that cannot be
 * read whole. GetBiosImageInfo reads flash-window addresses into a pool buffer and maps other
 * addresses in place, and both paths end in BiosImageInfoOf. BiosVersionCompare compares the
 * version text of two records.
 */
#include "package/BiosImage.h"

#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#include "package/BiosFlashArea.h"
#include "package/BiosSum.h"

VOID BiosImageInfoOf(CONST UINT8 *Image, BIOS_IMAGE_INFO *Info) {
  // The 256 bytes are copied as they are, without adding a NUL, so the text compare is bounded by
  // the same size.
  InternalCopyMem(Info->acVersion, Image, BIOS_VERSION_TEXT_SIZE);
  // The sum starts at 0 and covers 0xFFFFC bytes, leaving the last 4 bytes of the 1 MiB image out.
  Info->ulSum = CalcBiosSum(Image, BIOS_SUM_LENGTH, 0);
}

// Reads the image from the boot flash into a pool buffer and checks it.
static INT32 FlashImageInfo(UINT32 ImageAddress, BIOS_IMAGE_INFO *Info) {
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return -1;
  }
  UINT8 *Buffer = NULL;
  // The buffer holds a whole 1 MiB image; every path after this allocation frees it.
  Status = gBS->AllocatePool(EfiBootServicesData, BIOS_IMAGE_SIZE, (VOID **)&Buffer);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return -1;
  }
  // The buffer address is printed only when the base BIOS item is read.
  if (ImageAddress == g_struFlashArea.struBaseBios.dwFlashItemAddr) {
    DebugPrint(DEBUG_ERROR, "AddrBuf %x\n", (UINT32)PhysMemAddressOf(Buffer));
  }
  // Flash reads take an offset from the flash base, not the mapped address.
  Status = Flash->Read(Flash, ImageAddress - FLASH_MAPPED_BASE, Buffer, BIOS_IMAGE_SIZE);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    gBS->FreePool(Buffer);
    return -1;
  }
  BiosImageInfoOf(Buffer, Info);
  gBS->FreePool(Buffer);
  return 0;
}

INT32 GetBiosImageInfo(UINT32 ImageAddress, BIOS_IMAGE_INFO *Info) {
  if (Info == NULL) return -1;
  // Flash-window addresses go through the protocol; any other address is mapped for 1 MiB and read
  // in place.
  if (FlashWindowHolds(ImageAddress)) return FlashImageInfo(ImageAddress, Info);
  CONST UINT8 *Image = (CONST UINT8 *)PhysMemMap(ImageAddress, BIOS_IMAGE_SIZE);
  if (Image == NULL) return -1;
  BiosImageInfoOf(Image, Info);
  return 0;
}

INT32 dwCheckPlyExtBios(UINT32 BodyAddress, BIOS_IMAGE_INFO *Info) {
  if (BodyAddress == 0 || Info == NULL) {
    DebugPrint(DEBUG_ERROR, "\n\rdwCheckPlyExtBios:para error.\n\r");
    return -1;
  }
  // Maps only the 256-byte block at 0xB0000 of the body, not the whole image.
  CONST VOID *Block = PhysMemMap(BodyAddress + BIOS_VERSION_BLOCK_OFFSET, BIOS_VERSION_TEXT_SIZE);
  if (Block == NULL) return -1;
  InternalCopyMem(Info->acVersion, Block, BIOS_VERSION_TEXT_SIZE);
  // A zero sum marks a record built from the version block alone.
  Info->ulSum = 0;
  return 0;
}

INTN BiosVersionCompare(CONST CHAR8 *First, CONST CHAR8 *Second) {
  for (UINT32 Index = 0; Index < BIOS_VERSION_TEXT_SIZE; Index++) {
    // Bytes are compared as unsigned values; for example 'B' (0x42) against 'A' (0x41) gives 1.
    if (First[Index] != Second[Index]) return (INTN)(UINT8)First[Index] - (INTN)(UINT8)Second[Index];
    // The two bytes are equal here, so a NUL in one means both strings have ended.
    if (First[Index] == '\0') return 0;
  }
  // 256 equal bytes without a NUL also count as equal.
  return 0;
}
