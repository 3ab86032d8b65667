// The C library routines that the third-party archives the firmware links
// (zlib, liblzma) refer to, for builds where no C library is linked. The
// simulated build gets them from the host's C library instead, so this
// file is compiled only where none is (the firmware-only build).
//
// malloc, calloc and free: the archives' default allocators name them, but
// the adapters always hand the libraries allocators of their own, so they
// are never called. They still work, over the boot-services pool.
//
// __stack_chk_guard and __stack_chk_fail: the archives are built with the
// stack protector. A smashed stack cannot be recovered from in boot code:
// the failure is printed on the console and the board halts there.
#include <Library/BaseLib.h>
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

typedef __SIZE_TYPE__ SIZE_T;

// The guard word holds a NUL, a line feed, a carriage return and 0xFF, so
// that string copies running over it cannot write it back unchanged.
#define STACK_GUARD_WORD 0xFF0A0D00u
#define HALT_SPIN 1000000u

extern "C" {

VOID *malloc(SIZE_T Size) {
  VOID *Block = NULL;
  if (gBS == NULL || Size == 0) return NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, (UINTN)Size, &Block))) return NULL;
  return Block;
}

VOID *calloc(SIZE_T Count, SIZE_T Size) {
  if (Count != 0 && Size > (SIZE_T)-1 / Count) return NULL;
  VOID *Block = malloc(Count * Size);
  if (Block != NULL) InternalSetMem(Block, Count * Size, 0);
  return Block;
}

void free(VOID *Block) {
  if (Block != NULL && gBS != NULL) gBS->FreePool(Block);
}

UINTN __stack_chk_guard = STACK_GUARD_WORD;

void __stack_chk_fail(void) {
  DebugPrint(DEBUG_ERROR, "Stack corruption detected: the board halts.\n");
  for (;;) CpuSpinLoop(HALT_SPIN);
}

}  // extern "C"
