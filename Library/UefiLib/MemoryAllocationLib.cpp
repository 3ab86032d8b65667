/*
 * Pool helpers over boot services: each allocates boot-services data, returns NULL if allocation
 * fails or yields NULL, then copies or zero-fills Size bytes.
 */
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

VOID *AllocateCopyPool(UINTN Size, CONST VOID *Buffer) {
  VOID *Copy = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Copy)) || Copy == NULL) return NULL;
  gBS->CopyMem(Copy, (VOID *)Buffer, Size);
  return Copy;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer)) || Buffer == NULL) return NULL;
  gBS->SetMem(Buffer, Size, 0);
  return Buffer;
}
