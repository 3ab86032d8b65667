// Text tests on package paths and names, as the boot flow compares them
// (the case-insensitive tests beside BaseLib's AsciiStriEndsWith and
// AsciiStriStr).
#ifndef BOOTUPCC_PATH_TEXT_H_
#define BOOTUPCC_PATH_TEXT_H_

#include <Uefi/UefiBaseType.h>

// Text begins with Prefix (case-sensitive).
BOOLEAN PathStartsWith(CONST CHAR8 *Text, CONST CHAR8 *Prefix);

// The two texts are equal, ignoring case.
BOOLEAN PathEqualNoCase(CONST CHAR8 *First, CONST CHAR8 *Second);

// The file-name part of a path: the text after the first slash or
// backslash, else after the first colon, else all of it.
CONST CHAR8 *PathFileNamePart(CONST CHAR8 *Path);

// Copies Source into the Size-byte field Destination, cut to Size - 1
// characters and NUL-terminated.
VOID PathCopy(CHAR8 *Destination, UINTN Size, CONST CHAR8 *Source);

#endif  // BOOTUPCC_PATH_TEXT_H_
