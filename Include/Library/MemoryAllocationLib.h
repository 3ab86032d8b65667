// Pool allocations with the boot services, in the shapes drivers need.
#ifndef MEMORY_ALLOCATION_LIB_H_
#define MEMORY_ALLOCATION_LIB_H_

#include <Uefi/UefiBaseType.h>

// A boot-services pool copy of Size bytes at Buffer (a driver's instance
// from its template), or NULL when the pool is exhausted.
VOID *AllocateCopyPool(UINTN Size, CONST VOID *Buffer);
// Size bytes of boot-services pool, zeroed; NULL when the pool is exhausted.
VOID *AllocateZeroPool(UINTN Size);

#endif  // MEMORY_ALLOCATION_LIB_H_
