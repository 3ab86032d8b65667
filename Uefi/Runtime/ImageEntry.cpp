// The C entry of a UEFI image, called by the start-up code at the image's
// head: connects the image to the board binding (every image but the
// board's own) and enters the driver or application. Compiled once per
// image with FW_IMAGE_ENTRY naming the entry and FW_IMAGE_BINDING_CLIENT
// set to 1 where the image uses the board binding.
#include <Uefi/UefiSpec.h>

#include "BoardBindingClient.h"

extern "C" EFI_STATUS EFIAPI FW_IMAGE_ENTRY(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// UEFI firmware on 32-bit ARM runs with the floating-point unit off, but
// the third-party archives the images link (Debian's armhf zlib, liblzma,
// mbed TLS) use its registers for 64-bit data. The images turn it on
// (coprocessors 10 and 11 at every privilege level, FPEXC.EN) before their
// code runs; the firmware's own code never touches it, so nothing of
// theirs is disturbed, and our code keeps to the core registers (see
// FW_FIRMWARE_FLAGS), so nothing of the archives' is disturbed by our
// timer notifications either.
static VOID EnableFloatingPoint(VOID) {
  UINT32 Access;
  __asm__ volatile("mrc p15, 0, %0, c1, c0, 2" : "=r"(Access));
  Access |= 0xFu << 20;
  __asm__ volatile("mcr p15, 0, %0, c1, c0, 2\n\tisb" : : "r"(Access) : "memory");
  UINT32 Enable = 1u << 30;
  __asm__ volatile("mcr p10, 7, %0, c8, c0, 0" : : "r"(Enable) : "memory");  // FPEXC
}

extern "C" EFI_STATUS efi_main(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EnableFloatingPoint();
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
