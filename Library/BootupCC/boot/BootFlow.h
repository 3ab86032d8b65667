// The boot flow's parts: the worker that boots the working set, its
// feeders, the startup file search and the image load and start.
#ifndef BOOTUPCC_BOOT_FLOW_H_
#define BOOTUPCC_BOOT_FLOW_H_

#include <Library/BootupCCLib.h>
#include <Records/FlashRec.h>
#include <Uefi/UefiBaseType.h>

// The hidden test packages on ofs1, selected by the request modulo 3.
#define HIDDEN_PACKAGE_COUNT 3u
// The test-mode package on the RAM device.
#define MFS_TEST_PACKAGE "mfs:/mcbzb.cc"
#define BOOT_CONFIG_FILE "bcf.txt"
#define BOOT_CONFIG_PATH "cfcard:/bcf.txt"
// Where BootMain leaves a mark on board 1452 when every source failed.
#define ALL_FAILED_MARK_ADDRESS 0xBFFFE000u
#define ALL_FAILED_MARK 0x12345678u

// Boots the working set of the boot record: -1 on failure; on success it
// does not return (0 only when the started image comes back).
INT32 bootFromHd(VOID);

// Copies the last confirmed set into the working set: 0 done, -1 unusable.
INT32 BootFromFlashDesc(VOID);

// Test mode: boots "mfs:/mcbzb.cc"; -1 on failure.
INT32 BootFromMfs(VOID);

// gSelectedPackage = a copy of Path.
VOID SelectPackage(CONST CHAR8 *Path);

// The path of hidden package Request (modulo 3).
CONST CHAR8 *HiddenPackagePath(UINT32 Request);
// Path names one of the hidden packages (case-insensitive).
BOOLEAN IsHiddenPackage(CONST CHAR8 *Path);

// Loads the members this board needs from the open package (main header
// at ImageAddress already) into the image: 0, or -1 (header CRC error,
// extension inconsistency, a member outside the file or a failed read).
INT32 ReadBootFileFromHd(INT32 Descriptor, UINT32 ImageAddress, INT32 FileKind);

// Reads the package's main header (from the current position) to the
// package buffer, then its members, with up to three tries of
// ReadBootFileFromHd: 0, or one of the LOAD_BOOT_FILE_ failures.
#define LOAD_BOOT_FILE_NO_HEADER (-1)  // "File head error!"
#define LOAD_BOOT_FILE_FAILED (-2)     // every try failed: startup error 4 recorded
INT32 LoadBootFile(CONST CHAR8 *Package, INT32 Kind, INT32 Descriptor);

// Hands over to the image at EntryAddress; returns EFI_LOAD_ERROR only if
// the image returns.
EFI_STATUS StartOsImage(UINT32 EntryAddress);

// kvfs closed for shutdown (snapshot enabled, then the safe close), so
// nothing written before the jump is lost.
VOID CloseKvfsForHandOver(VOID);

// --- Startup file search ---

// The best package of the last search: in its szStartupFile, the full
// cfcard path or the bare ofs1 file name.
extern BOOT_FILE_SET gFoundBootFiles;
// 1: the ofs1 search checks candidates and skips failed packages.
extern INT32 gSearchCheckFiles;

// Nested directories the card search descends at most.
#define SEARCH_MAX_DEPTH 16u

INT32 SearchBoot(CONST CHAR8 *Device);
INT32 SearchKvfsDir(CONST CHAR8 *Directory);
INT32 SearchTffsDir(CONST CHAR8 *Device);

// Name (a BOOT_PATH_SIZE buffer) becomes Directory + "/" + Name; a name
// that is a full cfcard path already is kept. -1 for an empty directory or
// name, and for a result longer than a boot path holds (63 characters),
// leaving Name unchanged.
INT32 AddDirToPath(CONST CHAR8 *Directory, CHAR8 *Name);

#endif  // BOOTUPCC_BOOT_FLOW_H_
