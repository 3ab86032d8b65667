/*
 * Joins a directory and a file name in place, in the name's buffer, and refuses any result a boot
 * path cannot hold.
 */
#include <Library/BaseLib.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"
#include "records/BootLog.h"

INT32 AddDirToPath(CONST CHAR8 *Directory, CHAR8 *Name) {
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rdirName:%a,filename:%a \n", Directory, Name);
  if (Directory == NULL || Directory[0] == '\0' || AsciiStrCmp(Directory, ".") == 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rAdd path fail, Please check your path name!", 0, 0);
    return -1;
  }
  // A name that already starts with cfcard: is kept as it is, and this happens before the
  // empty-name check.
  if (PathStartsWith(Name, "cfcard:")) return 0;
  if (Name[0] == '\0') {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rAdd path fail, Please check your file name!", 0, 0);
    return -1;
  }
  // A joined path cut to the field would name another file (or, for a
  // directory, the parent again).
  UINTN DirectoryLength = AsciiStrLen(Directory);
  UINTN NameLength = AsciiStrnLen(Name, BOOT_PATH_SIZE);
  // The joined text plus its terminator must fit in BOOT_PATH_SIZE. For example, "ofs1:" and
  // "a.cc" need 5 + 1 + 4 = 10 characters.
  if (DirectoryLength + 1 + NameLength > BOOT_PATH_SIZE - 1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rAdd path fail, %a/%a is longer than 63B!", Directory,
             Name);
    return -1;
  }
  CHAR8 Joined[BOOT_PATH_SIZE];
  InternalCopyMem(Joined, Directory, DirectoryLength);
  Joined[DirectoryLength] = '/';
  InternalCopyMem(Joined + DirectoryLength + 1, Name, NameLength);
  Joined[DirectoryLength + 1 + NameLength] = '\0';
  // Copies length + 2 bytes, which covers the slash and the terminator, back over Name.
  InternalCopyMem(Name, Joined, DirectoryLength + NameLength + 2);
  return 0;
}
