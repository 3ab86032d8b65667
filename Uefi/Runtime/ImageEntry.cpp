// The C entry of a UEFI image, called by the start-up code at the image's
// head: connects the image to the board binding (every image but the
// board's own) and enters the driver or application. Compiled once per
// image with FW_IMAGE_ENTRY naming the entry and FW_IMAGE_BINDING_CLIENT
// set to 1 where the image uses the board binding.
#include <Uefi/UefiSpec.h>

#include "BoardBindingClient.h"

extern "C" EFI_STATUS EFIAPI FW_IMAGE_ENTRY(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

extern "C" EFI_STATUS efi_main(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
#if FW_IMAGE_BINDING_CLIENT
  EFI_STATUS Status = BoardBindingConnect(SystemTable);
  if (EFI_ERROR(Status)) return Status;
#endif
  return FW_IMAGE_ENTRY(ImageHandle, SystemTable);
}

// The start-up code asks the image to relocate itself before the entry.
// Nothing is left to do: the image carries PE base relocations, which the
// firmware's loader has applied already.
extern "C" EFI_STATUS _relocate(UINTN ImageBase, VOID *Dynamic, EFI_HANDLE ImageHandle,
                                EFI_SYSTEM_TABLE *SystemTable) {
  return EFI_SUCCESS;
}
