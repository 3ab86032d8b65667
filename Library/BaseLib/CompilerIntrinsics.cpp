// The memory routines a freestanding compiler may call on its own (for
// structure copies, zero-initialised records and recognised loops). A build
// for the board links them from here; the simulated build gets them from
// the host's C library instead, so this file is only compiled where no C
// library is linked. Built with loop-pattern recognition off, or the loops
// below would be turned into calls of themselves.
#include <Uefi/UefiBaseType.h>

typedef __SIZE_TYPE__ SIZE_T;

extern "C" {

VOID *memcpy(VOID *Destination, CONST VOID *Source, SIZE_T Length) {
  UINT8 *Dst = (UINT8 *)Destination;
  CONST UINT8 *Src = (CONST UINT8 *)Source;
  for (SIZE_T Index = 0; Index < Length; Index++) Dst[Index] = Src[Index];
  return Destination;
}

VOID *memmove(VOID *Destination, CONST VOID *Source, SIZE_T Length) {
  UINT8 *Dst = (UINT8 *)Destination;
  CONST UINT8 *Src = (CONST UINT8 *)Source;
  if (Dst < Src || Dst >= Src + Length) {
    for (SIZE_T Index = 0; Index < Length; Index++) Dst[Index] = Src[Index];
  } else {
    for (SIZE_T Index = Length; Index > 0; Index--) Dst[Index - 1] = Src[Index - 1];
  }
  return Destination;
}

VOID *memset(VOID *Buffer, int Value, SIZE_T Length) {
  UINT8 *Dst = (UINT8 *)Buffer;
  for (SIZE_T Index = 0; Index < Length; Index++) Dst[Index] = (UINT8)Value;
  return Buffer;
}

int memcmp(CONST VOID *First, CONST VOID *Second, SIZE_T Length) {
  CONST UINT8 *A = (CONST UINT8 *)First;
  CONST UINT8 *B = (CONST UINT8 *)Second;
  for (SIZE_T Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) return (int)A[Index] - (int)B[Index];
  }
  return 0;
}

}  // extern "C"
