// The backup copy of the flash ExtBios in "cfcard:/qbx/extbios.qbx" and the
// restore from it.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>
#include <Records/BootFlashMap.h>

#include "package/BiosFlashArea.h"
#include "package/ExtBiosWrite.h"

// The buffer is twice the 1 MiB image, so ReadBackupFile can tell an over-long file from a good
// one instead of stopping at the image size.
#define EXT_BIOS_BUFFER_SIZE 0x200000u

static UINT8 *AllocateImageBuffer(VOID) {
  UINT8 *Buffer = (UINT8 *)AllocateZeroPool(EXT_BIOS_BUFFER_SIZE);
  if (Buffer == NULL) DebugPrint(DEBUG_ERROR, "malloc ERROR\n");
  return Buffer;
}

static EFI_STATUS ReadFlashExtBios(UINT8 *Buffer) {
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (!EFI_ERROR(Status)) {
    // The flash protocol takes offsets from the start of flash, so the item's mapped address is
    // rebased by FLASH_MAPPED_BASE.
    Status = Flash->Read(Flash, g_struFlashArea.struExtBios.dwFlashItemAddr - FLASH_MAPPED_BASE, Buffer,
                         BIOS_IMAGE_SIZE);
  }
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
  return Status;
}

// The backup replaces an existing file: a board keeps one backup, the
// image its ExtBios had before the latest rewrite.
static INT32 WriteBackupFile(CONST UINT8 *Image) {
  INT32 Kind = 0;
  // FileRecreate fills Kind, and every later call on Descriptor is given it.
  INT32 Descriptor = FileRecreate(&Kind, EXT_BIOS_BACKUP_PATH);
  if (Descriptor < 0) {
    DebugPrint(DEBUG_ERROR, "Create File.......................................failed\n");
    return EXT_BIOS_FILE_FAILED;
  }
  INT32 Written = FileWrite(Kind, Descriptor, Image, BIOS_IMAGE_SIZE);
  // The file is closed before the check so the descriptor is released on both paths; a failed
  // close also fails the backup.
  INT32 Closed = FileClose(Kind, Descriptor);
  if (Written != (INT32)BIOS_IMAGE_SIZE || Closed < 0) {
    // A cut-short backup would restore a broken image: it goes.
    FileDelete(EXT_BIOS_BACKUP_PATH);
    return EXT_BIOS_FILE_FAILED;
  }
  DebugPrint(DEBUG_ERROR, "Write File........................................done\nret:%x\n", (UINT32)Closed);
  return 0;
}

INT32 BackupExtBiosToFile(VOID) {
  UINT8 *Buffer = AllocateImageBuffer();
  if (Buffer == NULL) return EXT_BIOS_FILE_FAILED;
  EFI_STATUS Status = ReadFlashExtBios(Buffer);
  // A failed flash read passes its EFI status back as the result, so callers see that status, 0 or
  // EXT_BIOS_FILE_FAILED.
  INT32 Result = EFI_ERROR(Status) ? (INT32)Status : WriteBackupFile(Buffer);
  gBS->FreePool(Buffer);
  return Result;
}

// The whole backup file, which must be exactly one image long.
static INT32 ReadBackupFile(UINT8 *Buffer) {
  INT32 Kind = 0;
  INT32 Descriptor = FileOpen(&Kind, EXT_BIOS_BACKUP_PATH, FS_O_RDONLY, 0);
  if (Descriptor < 0) {
    DebugPrint(DEBUG_ERROR, "open \"%a\" ERROR.\n", EXT_BIOS_BACKUP_PATH);
    return EXT_BIOS_NO_BACKUP;
  }
  UINT32 Done = 0;
  INT32 Count = 0;
  // The loop reads until the buffer is full or FileRead returns 0 at end of file or a negative
  // error; short reads just loop again.
  while (Done < EXT_BIOS_BUFFER_SIZE &&
         (Count = FileRead(Kind, Descriptor, Buffer + Done, EXT_BIOS_BUFFER_SIZE - Done)) > 0) {
    Done += (UINT32)Count;
  }
  FileClose(Kind, Descriptor);
  if (Count < 0) DebugPrint(DEBUG_ERROR, "read kvfs0 File failed!ret:%x\n", (UINT32)Count);
  // A file one byte longer than an image fails here, because the larger buffer lets Done count
  // that extra byte.
  if (Count < 0 || Done != BIOS_IMAGE_SIZE) {
    DebugPrint(DEBUG_ERROR, "%a holds 0x%x bytes, not one ExtBios image\n", EXT_BIOS_BACKUP_PATH, Done);
    return EXT_BIOS_FILE_FAILED;
  }
  return 0;
}

INT32 RestoreExtBiosFromBackupFile(VOID) {
  UINT8 *Buffer = AllocateImageBuffer();
  if (Buffer == NULL) return EXT_BIOS_FILE_FAILED;
  INT32 Result = ReadBackupFile(Buffer);
  if (Result == 0) {
    // The write is bracketed by the boot-ROM flag and read back before it counts as done.
    Result = ExtBiosWriteVerified(Buffer);
    if (Result == EXT_BIOS_CHECK_FAILED) {
      DebugPrint(DEBUG_ERROR, "Check extbios error, restore......................failed \n");
    }
    // Write and check failures both become EXT_BIOS_FILE_FAILED; only the check failure gets its
    // own message here.
    if (Result != 0) Result = EXT_BIOS_FILE_FAILED;
  }
  gBS->FreePool(Buffer);
  return Result;
}
