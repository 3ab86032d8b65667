// The one translation of the board's fixed physical addresses. qemu's virt
// machine has RAM where the board has its boot flash and none at most of
// the board's fixed areas (with 1 GiB, RAM ends below the image, package
// and shared areas), so each area is a window of pages taken from the
// firmware the first time it is mapped, zero-filled as board RAM is at
// power-on. The boot flash window is filled by VirtFlash.cpp.
#include <Library/UefiBootServicesTableLib.h>

#include "VirtBoard.h"

#define EFI_PAGE_SIZE 4096u

// The board's memory map: every area the firmware reaches at a fixed address.
static CONST UINT32 mWindowAreas[VIRT_WINDOW_COUNT][3] = {
    {0x80900000u, 0x10000000u, TRUE},  // operating-system image
    {0x92000000u, 0x08000000u, TRUE},  // package buffer
    {VIRT_BOOT_FLASH_BASE, VIRT_BOOT_FLASH_SIZE, TRUE},
    {0x08100000u, 0x00004000u, FALSE},  // NAND ECC copy
    {0x2FF00000u, 0x00100000u, FALSE},  // result words and console log
    {0xA8000000u, 0x0C800000u, FALSE},  // download area
    {0xBFE00000u, 0x00001000u, FALSE},  // diagnostic result words
    {0xBFFFE000u, 0x00002000u, FALSE},  // shared area
};

static BOOLEAN Backed(VIRT_WINDOW *Window);

EFI_STATUS VirtMemoryInit(VOID) {
  for (UINTN Index = 0; Index < VIRT_WINDOW_COUNT; Index++) {
    VIRT_WINDOW *Window = &mVirtBoard->astWindows[Index];
    Window->ulBase = mWindowAreas[Index][0];
    Window->ulSize = mWindowAreas[Index][1];
    Window->pHost = NULL;
    if (mWindowAreas[Index][2] && !Backed(Window)) return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

static BOOLEAN Backed(VIRT_WINDOW *Window) {
  if (Window->pHost != NULL) return TRUE;
  EFI_PHYSICAL_ADDRESS Memory = 0;
  UINTN Pages = (Window->ulSize + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
  EFI_STATUS Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, Pages, &Memory);
  if (EFI_ERROR(Status)) {
    VirtReport("no memory for a window of the board's memory map", Status);
    return FALSE;
  }
  Window->pHost = (UINT8 *)(UINTN)Memory;
  gBS->SetMem(Window->pHost, Window->ulSize, 0);
  return TRUE;
}

VOID *VirtPhysMemMap(PHYS_ADDR Address, UINT32 Length) {
  for (UINTN Index = 0; Index < VIRT_WINDOW_COUNT; Index++) {
    VIRT_WINDOW *Window = &mVirtBoard->astWindows[Index];
    if (Address < Window->ulBase || (UINT64)Address + Length > (UINT64)Window->ulBase + Window->ulSize) continue;
    return Backed(Window) ? Window->pHost + (Address - Window->ulBase) : NULL;
  }
  return NULL;
}

PHYS_ADDR VirtPhysMemAddressOf(CONST VOID *Pointer) {
  CONST UINT8 *Byte = (CONST UINT8 *)Pointer;
  for (UINTN Index = 0; Index < VIRT_WINDOW_COUNT; Index++) {
    VIRT_WINDOW *Window = &mVirtBoard->astWindows[Index];
    if (Window->pHost != NULL && Byte >= Window->pHost && Byte < Window->pHost + Window->ulSize) {
      return Window->ulBase + (UINT32)(Byte - Window->pHost);
    }
  }
  return 0;
}
