// Files of the EFI system partition: the volume the board image itself was
// loaded from, reached through the loaded image and simple file system
// protocols.
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "VirtBoard.h"

// Reaches the files of the volume the running image was loaded from. VirtEspOpenRoot must run
// first: it follows the image handle to its device's simple file system and stores the opened root
// in mVirtBoard->pRoot. VirtEspOpen and VirtEspCreate open names below that root and return
// EFI_NOT_READY without it. VirtEspRead and VirtEspWrite then move whole buffers through the
// handles they return.
static EFI_GUID mLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
static EFI_GUID mSimpleFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;

EFI_STATUS VirtEspOpenRoot(VOID) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(mVirtBoard->ImageHandle, &mLoadedImageGuid, (VOID **)&Image);
  if (EFI_ERROR(Status)) return Status;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = NULL;
  Status = gBS->HandleProtocol(Image->DeviceHandle, &mSimpleFileSystemGuid, (VOID **)&Volume);
  if (EFI_ERROR(Status)) return Status;
  return Volume->OpenVolume(Volume, &mVirtBoard->pRoot);
}

EFI_STATUS VirtEspOpen(CONST CHAR16 *Name, EFI_FILE_PROTOCOL **File) {
  if (mVirtBoard->pRoot == NULL) return EFI_NOT_READY;
  return mVirtBoard->pRoot->Open(mVirtBoard->pRoot, File, (CHAR16 *)Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                 0);
}

EFI_STATUS VirtEspCreate(CONST CHAR16 *Name, EFI_FILE_PROTOCOL **File) {
  if (mVirtBoard->pRoot == NULL) return EFI_NOT_READY;
  // An existing file goes first, so that the new content is all there is.
  EFI_FILE_PROTOCOL *Old = NULL;
  // Under UEFI, Delete closes the old handle whatever its result. A failed open only means there
  // is nothing to remove.
  if (!EFI_ERROR(VirtEspOpen(Name, &Old))) Old->Delete(Old);
  return mVirtBoard->pRoot->Open(mVirtBoard->pRoot, File, (CHAR16 *)Name,
                                 EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
}

EFI_STATUS VirtEspRead(EFI_FILE_PROTOCOL *File, VOID *Buffer, UINTN Length) {
  UINT8 *Byte = (UINT8 *)Buffer;
  // File->Read may return fewer bytes than asked for, so this loops. A zero-byte read before
  // Length is filled means the file is too short, and that is reported as EFI_END_OF_FILE.
  while (Length > 0) {
    UINTN Count = Length;
    EFI_STATUS Status = File->Read(File, &Count, Byte);
    if (EFI_ERROR(Status)) return Status;
    if (Count == 0) return EFI_END_OF_FILE;
    Byte += Count;
    Length -= Count;
  }
  return EFI_SUCCESS;
}

EFI_STATUS VirtEspWrite(EFI_FILE_PROTOCOL *File, CONST VOID *Buffer, UINTN Length) {
  UINTN Count = Length;
  EFI_STATUS Status = File->Write(File, &Count, (VOID *)Buffer);
  if (EFI_ERROR(Status)) return Status;
  // A short write that comes back without an error status is taken as the volume running out of
  // space.
  return Count == Length ? EFI_SUCCESS : EFI_VOLUME_FULL;
}
