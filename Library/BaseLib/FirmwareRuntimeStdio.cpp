// The further C library routines the mbed TLS archive names, for builds
// where no C library is linked (the firmware-only build). The archive's
// objects are linked whole, so its self-tests, its file helpers and its
// mutex wrappers come along although the firmware calls none of them:
// file access here fails, printing prints nothing, the mutexes do nothing
// (boot services run on one thread), and the checked copy and format
// routines do what their unchecked forms do, within the given size.
#include <Library/BaseLib.h>
#include <Library/PrintLib.h>

typedef __SIZE_TYPE__ SIZE_T;

extern "C" {

VOID *memcpy(VOID *Destination, CONST VOID *Source, SIZE_T Length);

SIZE_T strlen(CONST char *String) { return AsciiStrLen((CONST CHAR8 *)String); }

int strcmp(CONST char *First, CONST char *Second) {
  return (int)AsciiStrCmp((CONST CHAR8 *)First, (CONST CHAR8 *)Second);
}

VOID *__memcpy_chk(VOID *Destination, CONST VOID *Source, SIZE_T Length, SIZE_T DestinationLength) {
  if (Length > DestinationLength) Length = DestinationLength;
  return memcpy(Destination, Source, Length);
}

int __snprintf_chk(char *Buffer, SIZE_T Size, int Flag, SIZE_T BufferLength, CONST char *Format, ...) {
  if (Size > BufferLength) Size = BufferLength;
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Written = AsciiVSPrint((CHAR8 *)Buffer, Size, (CONST CHAR8 *)Format, Marker);
  VA_END(Marker);
  return (int)Written;
}

int __printf_chk(int Flag, CONST char *Format, ...) { return 0; }
int puts(CONST char *Text) { return 0; }
int putchar(int Character) { return Character; }

VOID *fopen(CONST char *Path, CONST char *Mode) { return NULL; }
int fclose(VOID *File) { return -1; }
int ferror(VOID *File) { return 1; }
SIZE_T fread(VOID *Buffer, SIZE_T Size, SIZE_T Count, VOID *File) { return 0; }
SIZE_T fwrite(CONST VOID *Buffer, SIZE_T Size, SIZE_T Count, VOID *File) { return 0; }
char *fgets(char *Buffer, int Size, VOID *File) { return NULL; }
VOID *gmtime_r(CONST VOID *Time, VOID *Result) { return NULL; }

int pthread_mutex_init(VOID *Mutex, CONST VOID *Attributes) { return 0; }
int pthread_mutex_destroy(VOID *Mutex) { return 0; }
int pthread_mutex_lock(VOID *Mutex) { return 0; }
int pthread_mutex_unlock(VOID *Mutex) { return 0; }

}  // extern "C"
