// RestoreExtBiosFromCc: the flash ExtBios written again from a package on
// the card (or, failing that, on ofs1).
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Package/PackageFormat.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"
#include "package/ExtBiosWrite.h"
#include "package/PackageLookup.h"

// This is the largest member accepted; FindExtBiosMember refuses longer lengths before
// RestoreMember allocates Length + 1 bytes.
#define EXT_BIOS_MEMBER_MAX 0x200000u
// This is the upper bound of each FileRead call in ReadExact.
#define EXT_BIOS_READ_PIECE 0x40000u

// The package to restore from, as a full path: the card's startup-file
// search first, then the first package the ofs1 search finds.
static BOOLEAN FindPackage(CHAR8 *Path) {
  // The found files are cleared first, so a name left by an earlier search cannot be taken as
  // found.
  InternalSetMem(&gFoundBootFiles, sizeof(gFoundBootFiles), 0);
  if (SearchKvfsDir("cfcard:") == 0 && gFoundBootFiles.szStartupFile[0] != '\0') {
    PathCopy(Path, BOOT_PATH_SIZE, gFoundBootFiles.szStartupFile);
    return TRUE;
  }
  DebugPrint(DEBUG_ERROR, "failed to find cc in cfcard!\n");
  // Check-file searching is off for the ofs1 search only and is restored right after, whatever
  // that search returns.
  INT32 CheckFiles = gSearchCheckFiles;
  gSearchCheckFiles = 0;
  INT32 Found = SearchTffsDir("ofs1:");
  gSearchCheckFiles = CheckFiles;
  if (Found == 0 && gFoundBootFiles.szStartupFile[0] != '\0') {
    PathCopy(Path, BOOT_PATH_SIZE, gFoundBootFiles.szStartupFile);
    // The ofs1 result gets the directory prefixed before use; if that fails, the package counts as
    // not found.
    if (AddDirToPath("ofs1:", Path) == 0) return TRUE;
  }
  DebugPrint(DEBUG_ERROR, "failed to find cc in ofs1!\n");
  return FALSE;
}

static BOOLEAN ReadExact(INT32 Kind, INT32 Descriptor, UINT8 *Buffer, UINT32 Length) {
  for (UINT32 Done = 0; Done < Length;) {
    UINT32 Piece = Length - Done < EXT_BIOS_READ_PIECE ? Length - Done : EXT_BIOS_READ_PIECE;
    INT32 Count = FileRead(Kind, Descriptor, Buffer + Done, Piece);
    // Any short read, at end of file or on error, fails the whole read; Count carries a negative
    // error code into the log.
    if (Count != (INT32)Piece) {
      DebugPrint(DEBUG_ERROR, "read kvfs0 File failed!ret:%x\n", (UINT32)Count);
      return FALSE;
    }
    Done += Piece;
  }
  return TRUE;
}

// The ExtBios member of the open package: *Offset and *Length of the
// member (program header included), or a RESTORE_CC_ result.
static INT32 FindExtBiosMember(INT32 Kind, INT32 Descriptor, UINT32 *Offset, UINT32 *Length) {
  LOAD_FILE_HEADER_S *Header = NULL;
  // The header is freed on every path below, before the member length is checked.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(*Header), (VOID **)&Header))) {
    DebugPrint(DEBUG_ERROR, "malloc error.\n");
    return RESTORE_CC_READ_FAILED;
  }
  INT32 Result = RESTORE_CC_WRONG_PACKAGE;
  UINT16 Crc = 0;
  if (!ReadExact(Kind, Descriptor, (UINT8 *)Header, sizeof(*Header))) {
    Result = RESTORE_CC_READ_FAILED;
  } else if (CalcCrc16(Header, PACKAGE_HEADER_CRC_LENGTH, &Crc), Crc != (UINT16)PackageReadBe32(&Header->ulCrc)) {
    DebugPrint(DEBUG_ERROR, "crc mismatch, wrong cc file.\n");
  } else {
    UINT32 FileNum = PackageReadBe32(&Header->ulFileNum);
    // Only slots 0 through PACKAGE_MAIN_SLOTS are scanned, also capped by FileNum; extension
    // descriptors are not searched, and the first ExtBios ID found wins.
    for (UINT32 Slot = 0; Slot < FileNum && Slot < PACKAGE_MAIN_SLOTS + 1; Slot++) {
      if (PackageReadBe32(&Header->astFileDesc[Slot].ulFileId) != PACKAGE_EXT_BIOS_ID) continue;
      *Offset = PackageReadBe32(&Header->astFileDesc[Slot].ulFileOffset);
      *Length = PackageReadBe32(&Header->astFileDesc[Slot].ulFileLen);
      Result = 0;
      break;
    }
    if (Result != 0) DebugPrint(DEBUG_ERROR, "extbios file not found or offset error, wrong cc file.\n");
  }
  gBS->FreePool(Header);
  if (Result == 0 && *Length > EXT_BIOS_MEMBER_MAX) {
    DebugPrint(DEBUG_ERROR, "error extbios file, file size larger than 2M.\n");
    return RESTORE_CC_BAD_EXT_BIOS;
  }
  return Result;
}

// Reads the member and writes its body, which must hold a whole image.
static INT32 RestoreMember(INT32 Kind, INT32 Descriptor, UINT32 Offset, UINT32 Length) {
  // FileSeek takes a signed offset, so offsets above 0x7FFFFFFF are refused rather than turning
  // negative, and the seek must land exactly on Offset.
  if (Offset > 0x7FFFFFFFu || FileSeek(Kind, Descriptor, (INT32)Offset, FS_SEEK_SET) != (INT32)Offset) {
    DebugPrint(DEBUG_ERROR, "SeekKvfs:fail\n");
    return RESTORE_CC_READ_FAILED;
  }
  UINT8 *Member = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Length + 1, (VOID **)&Member))) {
    DebugPrint(DEBUG_ERROR, "malloc error.\n");
    return RESTORE_CC_READ_FAILED;
  }
  INT32 Result = 0;
  if (!ReadExact(Kind, Descriptor, Member, Length)) {
    Result = RESTORE_CC_READ_FAILED;
  } else if (Length < PROGRAM_HEADER_SIZE + BIOS_IMAGE_SIZE) {
    // A body shorter than an image would write bytes from past its end.
    DebugPrint(DEBUG_ERROR, "error extbios file in cc.\n");
    Result = RESTORE_CC_BAD_EXT_BIOS;
  } else {
    // The body starts after the program header, and only its first image-size bytes are written.
    INT32 Written = ExtBiosWriteVerified(Member + PROGRAM_HEADER_SIZE);
    if (Written == EXT_BIOS_WRITE_FAILED) DebugPrint(DEBUG_ERROR, "restore extbios file from cc failed.\n");
    if (Written == EXT_BIOS_CHECK_FAILED) DebugPrint(DEBUG_ERROR, "Check extbios error, restore failed \n");
    if (Written != 0) Result = RESTORE_CC_WRITE_FAILED;
  }
  gBS->FreePool(Member);
  return Result;
}

// Returns 0 or a RESTORE_CC_ code; once opened, the package is closed whatever the outcome, and a
// failed close is only logged.
INT32 RestoreExtBiosFromCc(VOID) {
  CHAR8 Path[BOOT_PATH_SIZE];
  if (!FindPackage(Path)) return RESTORE_CC_NO_PACKAGE;
  INT32 Kind = 0;
  INT32 Descriptor = FileOpen(&Kind, Path, FS_O_RDONLY, 0);
  if (Descriptor < 0) return RESTORE_CC_NO_PACKAGE;
  UINT32 Offset = 0;
  UINT32 Length = 0;
  INT32 Result = FindExtBiosMember(Kind, Descriptor, &Offset, &Length);
  if (Result == 0) Result = RestoreMember(Kind, Descriptor, Offset, Length);
  INT32 Closed = FileClose(Kind, Descriptor);
  if (Closed < 0) DebugPrint(DEBUG_ERROR, "close File failed!retVal:%x\n", (UINT32)Closed);
  return Result;
}
