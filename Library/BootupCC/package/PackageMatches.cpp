/*
 * Collects every listing of a file id, in lookup order (extension descriptors, then clamped main
 * slots), into a fixed array of at most PACKAGE_MATCHES_MAX entries. It also checks that a chosen
 * member lies inside the package.
 */
#include "package/PackageMatches.h"

#include "package/PackageLookup.h"

// Stores one match and reports whether the array is now full. Callers return at once on TRUE, so
// Count never exceeds PACKAGE_MATCHES_MAX.
static BOOLEAN AddMatch(PACKAGE_MATCH *Matches, UINT32 *Count, CONST LOAD_FILE_DESC_S *Desc, BOOLEAN InExtension,
                        UINT32 Index) {
  Matches[*Count].pDesc = Desc;
  Matches[*Count].bInExtension = InExtension;
  Matches[*Count].ulIndex = Index;
  (*Count)++;
  return *Count == PACKAGE_MATCHES_MAX;
}

UINT32 PackageFindMatches(CONST LOAD_FILE_HEADER_S *Header, CONST LOAD_FILE_DESC_S *ExtDesc, UINT32 ExtFileNum,
                          UINT32 FileId, PACKAGE_MATCH Matches[PACKAGE_MATCHES_MAX]) {
  UINT32 Count = 0;
  for (UINT32 Index = 0; ExtDesc != NULL && Index < ExtFileNum; Index++) {
    if (BYTE_SWAP32(ExtDesc[Index].ulFileId) != FileId) continue;
    // bInExtension and the index record which table a match came from, so the caller can tell the
    // two listings apart.
    if (AddMatch(Matches, &Count, &ExtDesc[Index], TRUE, Index)) return Count;
  }
  // Never past slot 255 of the header, whatever ulFileNum says.
  UINT32 SlotCount = BYTE_SWAP32(Header->ulFileNum);
  if (SlotCount > PACKAGE_MAIN_SLOTS + 1) SlotCount = PACKAGE_MAIN_SLOTS + 1;
  for (UINT32 Slot = 0; Slot < SlotCount; Slot++) {
    if (BYTE_SWAP32(Header->astFileDesc[Slot].ulFileId) != FileId) continue;
    if (AddMatch(Matches, &Count, &Header->astFileDesc[Slot], FALSE, Slot)) return Count;
  }
  return Count;
}

BOOLEAN PackageMemberInside(UINT32 PackageLength, CONST LOAD_FILE_DESC_S *Desc) {
  UINT32 Length = BYTE_SWAP32(Desc->ulFileLen);
  // A member shorter than its program header is refused before the range test, because its fields
  // could not be read.
  return Length >= PROGRAM_HEADER_SIZE && PackageRangeInside(PackageLength, BYTE_SWAP32(Desc->ulFileOffset), Length);
}
