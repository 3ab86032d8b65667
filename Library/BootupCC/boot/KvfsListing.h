// Whole-directory listings of "cfcard:" through the kvfs driver protocol,
// shared by the card search and the clean-up by suffix.
#ifndef BOOTUPCC_KVFS_LISTING_H_
#define BOOTUPCC_KVFS_LISTING_H_

#include <Protocol/KvfsDriver.h>
#include <Uefi/UefiBaseType.h>

#define KVFS_TYPE_WORD_DIRECTORY 0x01000001u
// Entry names are taken up to this many characters.
#define KVFS_ENTRY_NAME_SIZE 100u

// The directory's entries in listing order, in a NULL-terminated table of
// pool blocks (KvfsListingFree frees it); NULL when it cannot be listed
// ("openkvfs fail!\n"). The table is sized from a first counting pass, so
// no listing outgrows it.
FileInfoRecord **KvfsListDirectory(KVFS_DRIVER_PROTOCOL *Kvfs, CONST CHAR8 *Directory);
VOID KvfsListingFree(FileInfoRecord **Entries);

// The entry's type word (KVFS_TYPE_WORD_DIRECTORY for a directory).
UINT32 KvfsEntryTypeWord(CONST FileInfoRecord *Entry);
// The entry's name, cut to KVFS_ENTRY_NAME_SIZE - 1 characters.
VOID KvfsEntryName(CONST FileInfoRecord *Entry, CHAR8 *Name);
// "." or "..".
BOOLEAN KvfsIsDotEntry(CONST CHAR8 *Name);

// The entry's Name (KVFS_ENTRY_NAME_SIZE bytes) and its full Path
// (BOOT_PATH_SIZE bytes) in Directory, printed at info level. FALSE for "."
// and "..", and for a path that does not fit: cut short it would name
// another file, or the directory itself again.
BOOLEAN KvfsEntryPath(CONST CHAR8 *Directory, CONST FileInfoRecord *Entry, CHAR8 *Name, CHAR8 *Path);

#endif  // BOOTUPCC_KVFS_LISTING_H_
