/*
 * Maps a hidden test package request to one of three fixed ofs1 paths, and recognizes those paths
 * again.
 */
#include "boot/BootFlow.h"
#include "boot/PathText.h"

// Indexed by the request modulo 3.
static CONST CHAR8 *CONST mHiddenPackages[HIDDEN_PACKAGE_COUNT] = {
    "ofs1:/kr_h_test3.cc",
    "ofs1:/kr_h_test1.cc",
    "ofs1:/kr_h_test2.cc",
};

// The request is reduced modulo HIDDEN_PACKAGE_COUNT, so any value picks an entry.
CONST CHAR8 *HiddenPackagePath(UINT32 Request) { return mHiddenPackages[Request % HIDDEN_PACKAGE_COUNT]; }

BOOLEAN IsHiddenPackage(CONST CHAR8 *Path) {
  for (UINT32 Index = 0; Index < HIDDEN_PACKAGE_COUNT; Index++) {
    if (PathEqualNoCase(Path, mHiddenPackages[Index])) return TRUE;
  }
  return FALSE;
}
