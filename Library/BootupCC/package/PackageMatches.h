// The member lookup of the component updates: the extension descriptors
// first, then main slots 0 .. ulFileNum - 1, stopping at the second match.
// The caller uses the last match found, so a member listed in both tables
// is taken from the main table and a third listing is never looked at.
#ifndef BOOTUPCC_PACKAGE_MATCHES_H_
#define BOOTUPCC_PACKAGE_MATCHES_H_

#include <Package/PackageFormat.h>
#include <Uefi/UefiBaseType.h>

#define PACKAGE_MATCHES_MAX 2u

typedef struct {
  CONST LOAD_FILE_DESC_S *pDesc;
  BOOLEAN bInExtension;
  UINT32 ulIndex;  // descriptor or slot number
} PACKAGE_MATCH;

// Fills Matches with up to two members of FileId in lookup order; returns
// how many were found.
UINT32 PackageFindMatches(CONST LOAD_FILE_HEADER_S *Header, CONST LOAD_FILE_DESC_S *ExtDesc, UINT32 ExtFileNum,
                          UINT32 FileId, PACKAGE_MATCH Matches[PACKAGE_MATCHES_MAX]);

// TRUE when the member's program header and the ulFileLen - 352 bytes
// behind it lie inside the package of PackageLength bytes.
BOOLEAN PackageMemberInside(UINT32 PackageLength, CONST LOAD_FILE_DESC_S *Desc);

#endif  // BOOTUPCC_PACKAGE_MATCHES_H_
