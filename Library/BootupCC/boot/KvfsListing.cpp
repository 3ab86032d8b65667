/*
 * Lists kvfs directories into NULL-terminated pool tables and reads each entry's type word and
 * name from its object header. KvfsListDirectory fills a table, KvfsEntryPath and
 * KvfsEntryTypeWord read it per entry, and KvfsListingFree releases the entries and then the
 * table.
 */
#include "boot/KvfsListing.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "boot/BootFlow.h"
#include "boot/PathText.h"

#define KVFS_HEADER_NAME_OFFSET 192u

// Copies the header's first four bytes instead of casting the pointer, so the header's alignment
// does not matter.
UINT32 KvfsEntryTypeWord(CONST FileInfoRecord *Entry) {
  UINT32 Word;
  InternalCopyMem(&Word, Entry->aucObjectHeader, sizeof(Word));
  return Word;
}

VOID KvfsEntryName(CONST FileInfoRecord *Entry, CHAR8 *Name) {
  // The name sits at byte 192 of the object header and is cut to KVFS_ENTRY_NAME_SIZE - 1
  // characters.
  PathCopy(Name, KVFS_ENTRY_NAME_SIZE, (CONST CHAR8 *)Entry->aucObjectHeader + KVFS_HEADER_NAME_OFFSET);
}

BOOLEAN KvfsIsDotEntry(CONST CHAR8 *Name) { return AsciiStrCmp(Name, ".") == 0 || AsciiStrCmp(Name, "..") == 0; }

BOOLEAN KvfsEntryPath(CONST CHAR8 *Directory, CONST FileInfoRecord *Entry, CHAR8 *Name, CHAR8 *Path) {
  KvfsEntryName(Entry, Name);
  if (KvfsIsDotEntry(Name) || AsciiStrLen(Name) >= BOOT_PATH_SIZE) return FALSE;
  PathCopy(Path, BOOT_PATH_SIZE, Name);
  if (AddDirToPath(Directory, Path) != 0) return FALSE;
  DebugPrint(DEBUG_INFO, "PathFileNameForFileKVFS: %a!\n", Path);
  return TRUE;
}

FileInfoRecord **KvfsListDirectory(KVFS_DRIVER_PROTOCOL *Kvfs, CONST CHAR8 *Directory) {
  INT32 Descriptor = Kvfs->Open(Kvfs, Directory, FS_O_RDWR, FS_MODE_DIR);
  if (Descriptor == -1) {
    DebugPrint(DEBUG_ERROR, "openkvfs fail!\n");
    return NULL;
  }
  CHAR8 Name[KVFS_ENTRY_NAME_SIZE];
  UINT32 Count = 0;
  // With a NULL table this first pass only counts. The table then gets Count + 1 slots, and the
  // zeroing leaves the last slot NULL to end it. On an allocation failure NULL is returned, but
  // the directory is still closed.
  Kvfs->ReadDirAll(Kvfs, Descriptor, Name, 0, NULL, &Count);
  FileInfoRecord **Entries = NULL;
  UINTN TableSize = (Count + 1) * sizeof(FileInfoRecord *);
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, TableSize, (VOID **)&Entries))) {
    DebugPrint(DEBUG_ERROR, "malloc error\n");
    Entries = NULL;
  } else {
    InternalSetMem(Entries, TableSize, 0);
    UINT32 Listed = 0;
    Kvfs->ReadDirAll(Kvfs, Descriptor, Name, 0, Entries, &Listed);
  }
  INT32 Closed = Kvfs->Close(Kvfs, Descriptor);
  if (Closed < 0) DebugPrint(DEBUG_ERROR, "close kvfs File failed!ret:%x\n", (UINT32)Closed);
  return Entries;
}

VOID KvfsListingFree(FileInfoRecord **Entries) {
  // Frees each entry up to the NULL slot, then the table; Entries must not be NULL.
  for (UINTN Index = 0; Entries[Index] != NULL; Index++) gBS->FreePool(Entries[Index]);
  gBS->FreePool(Entries);
}
