/*
 * Loads this board's FPGA logic from a package when needed. getFpgaFileAddr reads the package
 * descriptors, picks the member matching gBoardFpgaFileId as already set, bounds it inside the
 * package and clears a multi-ECC error state. The load is skipped when the loader reports logic
 * loaded and either the running version byte matches the member's or the test-boot word holds the
 * test-mode value. Otherwise LoadFpgaFile LZMA-expands the body into a pool buffer and passes it
 * to the loader in the board's mode.
 */
#include "package/FpgaUpdate.h"

#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Package/PackageFormat.h>
#include <Records/BootFlashMap.h>

#include "boot/SharedArea.h"
#include "package/BoardControl.h"
#include "package/BoardFpga.h"
#include "package/BoardId.h"
#include "package/PackageLookup.h"
#include "package/PackageMatches.h"
#include "package/Unzip.h"
#include "records/BootLog.h"

// The version byte of a logic member: the low byte of the version word.
#define LOGIC_VERSION_BYTE_OFFSET 0x00Fu

EFI_STATUS FpgaLoaderLocate(FPGA_LOADER_PROTOCOL **Loader) {
  EFI_STATUS Status = gBS->LocateProtocol(&gFpgaLoaderProtocolGuid, NULL, (VOID **)Loader);
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
  return Status;
}

static UINT32 TestBootWordRead(VOID) {
  UINT32 Word = 0xFFFFFFFFu;
  // An unmappable word returns 0xFFFFFFFF, as erased flash would read.
  CONST VOID *Mapped = PhysMemMap(FLASH_MAPPED_BASE + TEST_BOOT_WORD_OFFSET, sizeof(Word));
  if (Mapped != NULL) InternalCopyMem(&Word, Mapped, sizeof(Word));
  return Word;
}

static VOID PulseBits(UINT32 Register, UINT32 Bits) {
  // A read-modify-write sets only Bits, holds them for FPGA_RESET_PULSE_US, then clears only them,
  // leaving the register's other bits as read.
  MmioWrite32(Register, MmioRead32(Register) | Bits);
  DelayMicroseconds(FPGA_RESET_PULSE_US);
  MmioWrite32(Register, MmioRead32(Register) & ~Bits);
}

// A multi-ECC error leaves the logic in a state no load recovers from:
// reset the FPGA and pulse the reset lines behind it.
static VOID RecoverFromMultiEcc(FPGA_LOADER_PROTOCOL *Loader) {
  // Without the multi-ECC status bit, nothing is reset.
  if ((MmioRead32(FPGA_ERROR_STATUS_REGISTER) & FPGA_MULTI_ECC_ERROR) == 0) return;
  if (Loader->ResetFpga() == FPGA_RESET_SUCCESS) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nThe board has been in multi-ecc error, Reset FPGA succ\n", 0,
             0);
  } else {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
             "\nThe board has been in multi-ecc error, Reset FPGA failed\n", 0, 0);
  }
  // The lines are pulsed whether or not ResetFpga succeeded, A before B.
  PulseBits(FPGA_RESET_A_REGISTER, FPGA_RESET_A_BITS);
  PulseBits(FPGA_RESET_B_REGISTER, FPGA_RESET_B_BITS);
}

// The member of this board's FPGA: the second of two listings wins.
static CONST LOAD_FILE_DESC_S *FindFpgaFile(CONST UINT8 *Package, CONST LOAD_FILE_HEADER_S *Header,
                                            CONST LOAD_FILE_DESC_S *ExtDesc, UINT32 ExtFileNum) {
  PACKAGE_MATCH Matches[PACKAGE_MATCHES_MAX];
  // Every match is only logged; with a Count of 2, Matches[1] is the one returned.
  UINT32 Count = PackageFindMatches(Header, ExtDesc, ExtFileNum, gBoardFpgaFileId, Matches);
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT32 Address = (UINT32)(UINTN)(Package + BYTE_SWAP32(Matches[Index].pDesc->ulFileOffset));
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nthe pMainFileBuffer is:0x%x\n", Address, 0);
    if (!Matches[Index].bInExtension) {
      BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nthe ulTemp is:0x%x\n", Matches[Index].ulIndex, 0);
    }
  }
  return Count == 0 ? NULL : Matches[Count - 1].pDesc;
}

// Expands the body and hands it to the loader. A failed load only logs.
static INT32 LoadFpgaFile(FPGA_LOADER_PROTOCOL *Loader, CONST SProgramFileHeader_S *File) {
  UINT32 Length = BYTE_SWAP32(File->ulLength);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Updating FPGA logic file..........................begin\n", 0,
           0);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Uncompressing type %x. LENGTH %x.....................begin\n",
           BYTE_SWAP32(File->ulCompressType), Length);
  UINT8 *Image = NULL;
  // The buffer has room for the largest expanded image plus FPGA_LOADER_CLOSING_BYTES past it,
  // while bUnzipPlus itself is capped at FPGA_IMAGE_MAX_LENGTH.
  EFI_STATUS Status =
      gBS->AllocatePool(EfiBootServicesData, FPGA_IMAGE_MAX_LENGTH + FPGA_LOADER_CLOSING_BYTES, (VOID **)&Image);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return FPGA_UPDATE_FAILED;
  }
  UINT32 ImageLength = 0;
  // Length is the compressed body after the program header; a return of 0 from bUnzipPlus means
  // the expansion failed.
  if (bUnzipPlus(Length, (CONST UINT8 *)File + PROGRAM_HEADER_SIZE, Image, &ImageLength, FPGA_IMAGE_MAX_LENGTH,
                 UNZIP_METHOD_LZMA) == 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nUncompress Fpga data error\n", 0, 0);
    gBS->FreePool(Image);
    return FPGA_UPDATE_FAILED;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Uncompressing.....................................done\n", 0, 0);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nThe fpga addr is:0x%x and the len is:0x%x\n\r",
           (UINT32)(UINTN)Image, ImageLength);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nloading FPGA file .please wait 30 s.\n\r", 0, 0);
  // The shared-area boot attempt is written as 0 before the long load starts.
  SharedAreaWriteBootAttempt(0);
  gBS->Stall(FPGA_LOAD_STALL_US);
  // The board ID is read again here to pick the mode: bit-reversed on 1477 and 1484, as-is
  // elsewhere.
  INT32 Result = Loader->LoadFpgaImage(BoardFpgaLoadMode(ReadBoardId()), Image, ImageLength);
  if (Result != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The 400a fpga updata error.dwRc = 0x%x\n\r", (UINT32)Result,
             0);
  }
  DebugPrint(DEBUG_ERROR, "Status=%r\n", (EFI_STATUS)Result);
  gBS->FreePool(Image);
  return FPGA_UPDATE_DONE;
}

INT32 getFpgaFileAddr(CONST UINT8 *Package, UINT32 PackageLength, UINT32 Mode) {
  // Only the check-and-load mode is handled; any other Mode, or a null package, is reported as
  // unusable.
  if (Package == NULL || Mode != FPGA_UPDATE_CHECK_AND_LOAD) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\ngetFpgaFileAddr:para error!", 0, 0);
    return FPGA_UPDATE_PACKAGE_UNUSABLE;
  }
  CONST LOAD_FILE_HEADER_S *Header = NULL;
  CONST LOAD_FILE_DESC_S *ExtDesc = NULL;
  UINT32 ExtFileNum = 0;
  if (GetExtFileDescription(Package, PackageLength, &Header, &ExtDesc, &ExtFileNum) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\ngetFpgaFileAddr:get file description..............failed",
             0, 0);
    return FPGA_UPDATE_PACKAGE_UNUSABLE;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nulFileNum    = 0x%x", BYTE_SWAP32(Header->ulFileNum), 0);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\r\nulExtFileNum = 0x%x", ExtFileNum, 0);

  CONST LOAD_FILE_DESC_S *Desc = FindFpgaFile(Package, Header, ExtDesc, ExtFileNum);
  if (Desc == NULL) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nCan't find the cpld!!\n", 0, 0);
    // A package with no member for this board's FPGA is not an error, since there is nothing to
    // load.
    return FPGA_UPDATE_DONE;
  }
  // The member's offset and both its lengths are checked by no CRC.
  UINT32 Offset = BYTE_SWAP32(Desc->ulFileOffset);
  // PackageMemberInside bounds the member before its header is read; the header's body length is
  // then bounded too, with the sum in 64 bits.
  BOOLEAN Inside = PackageMemberInside(PackageLength, Desc);
  CONST SProgramFileHeader_S *File = Inside ? (CONST SProgramFileHeader_S *)(Package + Offset) : NULL;
  if (!Inside ||
      !PackageRangeInside(PackageLength, (UINT64)Offset + PROGRAM_HEADER_SIZE, BYTE_SWAP32(File->ulLength))) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\ngetFpgaFileAddr:the fpga file at 0x%x lies outside the package!",
             Offset, 0);
    return FPGA_UPDATE_PACKAGE_UNUSABLE;
  }

  FPGA_LOADER_PROTOCOL *Loader = NULL;
  // The loader is needed both to check the loaded state and to load, so without it the update
  // fails.
  if (EFI_ERROR(FpgaLoaderLocate(&Loader))) return FPGA_UPDATE_FAILED;
  RecoverFromMultiEcc(Loader);

  // Versions are bytes: the register reads sign-extended, the file's byte
  // does not, and versions from 0x80 on must still compare equal.
  UINT32 Running = (UINT32)BoardControlRead(BOARD_CONTROL_LOGIC_VERSION) & 0xFFu;
  UINT32 Version = ((CONST UINT8 *)File)[LOGIC_VERSION_BYTE_OFFSET];
  INT32 Check = Loader->CheckFpgaLoaded();
  // The test-boot word can skip the load despite a version mismatch, but never when the loader
  // says no logic is loaded.
  if (Check == FPGA_CHECK_LOADED && (Running == Version || TestBootWordRead() == TEST_MODE_MAGIC)) {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nThe FPGA version is %x and  had been Loaded!!\n", Version,
             0);
    return FPGA_UPDATE_DONE;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nThe FPGA version is %x-%x and New version!!\n", Version,
           Running);
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "\nThe FPGA load status is %x !!\n", (UINT32)Check, 0);
  return LoadFpgaFile(Loader, File);
}
