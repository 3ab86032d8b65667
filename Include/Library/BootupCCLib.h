// The boot library BootAgent links: the boot flow and its startup
// configuration, boot records, package handling and component update.
// This is its whole interface; everything else in Library/BootupCC is
// internal to it.
#ifndef BOOTUPCC_LIB_H_
#define BOOTUPCC_LIB_H_

#include <Library/DebugLib.h>
#include <Records/FlashRec.h>
#include <Uefi/UefiBaseType.h>

// --- Startup configuration ---

// The startup configuration block: build-time switches and configured
// package identifiers of BootAgent. Nothing changes the switches at run time.
// The image entry sets them to their shipped values (StartupConfigInit).

// Bits of gBootDebugMask that gate boot-log output.
#define BOOT_DEBUG_PROGRESS 0x0001u
#define BOOT_DEBUG_SEARCH_ARRAY 0x0002u
#define BOOT_DEBUG_ERRORS 0x0004u
#define BOOT_DEBUG_PACKAGE_SELECTION 0x0008u

extern UINT32 gBootDebugMask;
extern UINT32 gBiosLogMode;
extern UINT32 gCfcardUnusable;
extern UINT32 gSkipTestNetConfig;
extern UINT32 gSkipBootFlow;

// IDs of the package members that are loaded and used.
extern UINT32 gRpsFileId;
extern UINT32 gBoardTypeFileId;
extern UINT32 gLogicFileIds[3];
extern UINT32 gBoardFpgaFileId;  // replaced from the board ID when a package is loaded

// Boot flow state: ulHidPackageRequest as last read by FlashRecGetHidRequest.
extern UINT32 gHidPackageIndex;
// Path of the package bootFromHd chose; NULL before it chose one.
extern CONST CHAR8 *gSelectedPackage;
// 1 while the boot configuration file has not updated the boot record: set
// before BootFromBcf, cleared by it once the record is stored.
extern UINT32 gBcfPending;

// Sets every field of the block to its shipped value, as loading the image
// does; BootAgent's entry calls it first.
VOID StartupConfigInit(VOID);

// --- Boot log ---

// The logging convention of BootAgent: a logged event tests its bit of
// gBootDebugMask, goes to the console at error level, then is appended to
// the boot log "cfcard:/bioslog.log" with the caller's source name and line.

// Source names the boot library and the network services log under.
#define LOG_SOURCE_BIOS_FUNC "Library/BootupCC/drv_BiosFunc"
#define LOG_SOURCE_SYS "Library/BootupCC/Drv_Sys"
#define LOG_SOURCE_MANU_INFO "Library/BootupCC/Drv_ManuInfo"

// Appends one entry: timestamp, "LINE:<line>:", then the message formatted
// with its (up to two) values. Never fails its caller.
VOID BiosLog(CONST CHAR8 *SourceName, UINT32 Line, CONST CHAR8 *Format, ...);

// BOOT_LOG(mask bit, source name, format, value1, value2): callers always
// pass two values, 0 where the message has none.
#define BOOT_LOG(MaskBit, SourceName, Format, Value1, Value2)        \
  do {                                                               \
    if ((gBootDebugMask & (MaskBit)) != 0) {                         \
      DebugPrint(DEBUG_ERROR, Format, Value1, Value2);               \
      BiosLog(SourceName, __LINE__, Format, Value1, Value2);         \
    }                                                                \
  } while (0)

// --- Steps of the boot protocol ---

// The boot flow; returns only when no source booted. The test-mode and
// software list steps are in NetLib.h.
INT32 BootMain(VOID);

// --- Boot flow results and the ofs1 backup ---

// Sets the boot record's version-back count to 0 and stores the record: the
// boot flow after every source failed, and the operating system once it
// runs. On a first configuration the empty default is stored; when the
// flash could not be read nothing is stored.
VOID FlashRecResetBackCount(VOID);

// Leaves ofs1 with one package: the newest usable one of the card, copied
// whole first; the other packages on ofs1 are deleted only after the copy
// has been made and has the source's length. 0 done, -1 failure.
INT32 BackupPackageToOfs1(VOID);

// Copies the file Source to Destination (created or replaced) through the
// operating-system load area. 0 copied; -1 the source did not open;
// 0x80000015 any later failure, a short read or write included.
INT32 filecopy(CONST CHAR8 *Source, CONST CHAR8 *Destination);

// --- Storage clean-up ---

// Deletes every file under Directory (a "cfcard:" directory, walked with
// its subdirectories) whose name ends in Suffix, ignoring case. A failed
// delete is logged and the walk goes on. 0 when the directory could be
// listed; -1 (or the protocol's status) otherwise.
INT32 DeleteKvfsFilesBySuffix(CONST CHAR8 *Directory, CONST CHAR8 *Suffix);

// The same for one level of an "ofs1:" directory (NULL: "."), where
// directory entries are tested like files. The directory close's result,
// or -1 when the directory could not be opened.
INT32 DeleteTffsFilesBySuffix(CONST CHAR8 *Directory, CONST CHAR8 *Suffix);

// --- Shared area and board reset ---

// Records the regions of the shared area below TopAddress (0xC0000000 on
// the board); the boot flow calls it first. EFI_INVALID_PARAMETER for a top
// address below 0x1000.
EFI_STATUS SharedAreaInit(UINT32 TopAddress);

// Zeroes the three slots of the startup search array: the packages that
// failed since power-up are tried again.
VOID SearchArrayClear(VOID);

// Words in board RAM (Records/ResultWords.h): a word that is not board
// memory reads 0 and takes no writes.
UINT32 ResultWordRead(UINT32 Address);
VOID ResultWordWrite(UINT32 Address, UINT32 Value);

// Resets the board through the runtime services (reset type 3, the
// platform's own reset); does not return.
VOID ResetBoard(VOID);

// --- Component update ---

// Where the boot flow keeps a package and where the operating-system image
// goes.
#define PACKAGE_BUFFER_ADDRESS 0x92000000u
#define PACKAGE_BUFFER_SIZE 0x08000000u  // a longer package is refused
#define OS_IMAGE_LOAD_ADDRESS 0x80900000u
#define OS_IMAGE_MAX_LENGTH 0x10000000u

// Results of ApplyPackage.
#define APPLY_PACKAGE_DONE 0      // the image is expanded at the load address
#define APPLY_PACKAGE_RPS_BAD 1   // the RPS file fails its length or CRC check
#define APPLY_PACKAGE_NO_RPS 2    // no usable RPS file (or a bad main header)
#define APPLY_PACKAGE_FAILED (-1)

// Sets gBoardFpgaFileId from the board ID (and, on board 1461, the straps)
// as the boot file reader does before a package is used; other boards keep
// the configured value.
VOID SelectBoardFpgaFileId(VOID);

// Applies the package of PackageLength bytes at board address
// PackageAddress: loads this board's FPGA logic when it differs (getting a
// backup upgrade going when due), rewrites the extended and the base BIOS
// when they differ from the package's and then resets the board (it does
// not return), else expands the operating-system image to LoadAddress and
// keeps its length in gOsImageLength. Descriptor (of kind FileKind) is the
// open package file, closed only before the backup-upgrade reset; -1 when
// no file is open. One of the APPLY_PACKAGE_ results.
INT32 ApplyPackage(UINT32 PackageAddress, UINT32 LoadAddress, UINT32 PackageLength, INT32 FileKind,
                   INT32 Descriptor);

// Bytes of the operating-system image the last ApplyPackage expanded; 0
// after one that did not. The image start hands them over.
extern UINT32 gOsImageLength;

// Records the versions of both BIOSes in flash and this driver's build
// date and time in the software information table of the shared area. The
// boot flow calls it after every successful ApplyPackage.
VOID SetBiosSoftInfo(VOID);

// --- Boot record ---

// The boot record (Records/FlashRec.h) in its two flash copies.

// Reads the copy at Offset into Record. 0 = valid; -1 = read but invalid
// (bytes 0x002..0x77F all zero, or CRC mismatch); a negative EFI status when
// the flash could not be read (protocol missing or read failed).
INT32 FlashRecRead(FlashRec *Record, UINT32 Offset);

// The record from the main copy, else from the backup (which then repairs
// the main copy); the working set's paths are sanitized. Results:
//   0   a valid copy was read;
//   -1  both copies were read and both are invalid: first configuration.
//       Record is the empty default and gFirstConfigMarker is set.
//   a negative EFI status: no valid copy, and at least one copy could not
//       be read, so its content is unknown. Record is the empty default but
//       this is NOT first configuration: callers must not store it.
INT32 FlashRecGet(FlashRec *Record);

// Writes the main copy, then the backup. 0 when at least one copy was
// written, -1 when both writes failed.
INT32 FlashRecPut(FlashRec *Record);

// --- Boot configuration file ---

// "bcf.txt" on the card: keyword lines naming the package and its
// companion files, read into the boot record's working set and written
// back from it.
#define BCF_FILE_NAME "bcf.txt"
#define BCF_FILE_SIZE 5120u  // read at most, and exactly what is written

// Kinds of AutoChangeBootFile.
#define BOOT_FILE_KIND_STARTUP 1  // the value must pass BSP_FileCheck
#define BOOT_FILE_KIND_PAF 2
#define BOOT_FILE_KIND_CFG 4
#define BOOT_FILE_KIND_PATCH 5
#define BOOT_FILE_KIND_OTHER 6

// Reads "cfcard:/" + the file-name part of FileName and, when it names
// usable files, stores them as the boot record's working set (clearing
// gBcfPending). Every failure is logged and leaves the record as it was.
VOID BootFromBcf(CONST CHAR8 *FileName);

// Applies one line (whitespace already removed) to Record's working set:
// each keyword the line contains takes its value from just after the
// keyword's length; values that fail their test are logged and ignored.
VOID BcfFileToPath(CONST CHAR8 *Line, FlashRec *Record);

// Copies Value (cut to 63 characters) into the 64-byte Destination unless
// they are equal ignoring case, or Kind is BOOT_FILE_KIND_STARTUP and the
// package fails BSP_FileCheck. 1 when Destination changed, else 0.
INT32 AutoChangeBootFile(INT32 Kind, CHAR8 *Destination, CONST CHAR8 *Value);

// Writes the boot record's working set as a bcf.txt of exactly
// BCF_FILE_SIZE bytes at the open file's position; the caller opened the
// file and closes it. Nothing is written while the boot record cannot be
// read from the flash.
VOID FlashRecToBcf(INT32 FileKind, INT32 Descriptor);

// --- ExtBios backup, restore and test-mode rewrite ---

// The backup copy of the flash ExtBios: one whole image.
#define EXT_BIOS_BACKUP_PATH "cfcard:/qbx/extbios.qbx"
#define EXT_BIOS_NO_BACKUP ((INT32)0x80000007)   // the backup file does not open
#define EXT_BIOS_FILE_FAILED ((INT32)0x80000015)  // any other failure of the two below

// Copies the flash ExtBios (1 MiB) into the backup file, replacing it. 0,
// EXT_BIOS_FILE_FAILED, or the status of a failed flash read.
INT32 BackupExtBiosToFile(VOID);

// Writes the backup file back over the flash ExtBios. The file must be
// exactly one image long, and the flash must read back its checksum and
// version before the boot-ROM flag turns valid. 0, EXT_BIOS_NO_BACKUP or
// EXT_BIOS_FILE_FAILED.
INT32 RestoreExtBiosFromBackupFile(VOID);

// Results of RestoreExtBiosFromCc.
#define RESTORE_CC_NO_PACKAGE 1
#define RESTORE_CC_WRONG_PACKAGE 2
#define RESTORE_CC_BAD_EXT_BIOS 3
#define RESTORE_CC_READ_FAILED 4
#define RESTORE_CC_WRITE_FAILED 5

// Writes the ExtBios member of the card's newest usable package (else of
// the newest package on ofs1) over the flash ExtBios, verified as the
// backup restore is. 0 or a RESTORE_CC_ result.
INT32 RestoreExtBiosFromCc(VOID);

// 0 when the flash ExtBios can be read for its check, else -1.
INT32 ExtBiosFlashCheck(VOID);

// The flash ExtBios cannot be read, or the boot-ROM flag holds its writing
// value (a write failed or was cut off).
BOOLEAN ExtBiosFlashDamaged(VOID);

// When the flash ExtBios is damaged: restores it from a package, then from
// the backup file (deleted once it has been written back).
VOID ExtBiosRepair(VOID);

// Results of ExtBiosCompare.
#define EXT_BIOS_SAME 0
#define EXT_BIOS_REWRITE 1
#define EXT_BIOS_IMAGE_UNUSABLE (-1)

// Compares the downloaded image (Length bytes at Image) with the flash
// ExtBios by checksum and version text; *FlashCheck receives the flash
// check's result (0, or -1 when the flash could not be read).
INT32 ExtBiosCompare(CONST UINT8 *Image, UINT32 Length, INT32 *FlashCheck);

// Erases the ExtBios item and writes the 1 MiB Image into it, with the
// boot-ROM flag around the write. 0 or the failing status (-1 when the
// flag cannot be set).
INT32 dwCopyPlyExtBios(CONST UINT8 *Image);

// Loads the logic member file at Path into the FPGA with the loader's
// Mode. 0, or a failing status.
EFI_STATUS loadTestFPGAfromMfs(UINT32 Mode, CONST CHAR8 *Path);

// --- Package file check ---

// Whether the package file at Path (cut to 63 characters) is complete: its
// main header is read to PACKAGE_BUFFER_ADDRESS and the file must be exactly
// as long as the header and the bodies its file table lists. 0 = usable,
// -1 = not. Records startup error 4 (empty path, header unreadable) or 3
// (length mismatch).
INT32 BSP_FileCheck(CONST CHAR8 *Path);

// --- Waits ---

#define DELAY_UNIT_ITERATIONS 10000000u

// Busy wait of Units x 10,000,000 loop iterations. The count is a signed
// 32-bit product, as the board computes it: 500 units give 705,032,704
// iterations, and a product that is not positive gives no wait.
VOID DelayUnits(INT32 Units);

// The iteration count DelayUnits(Units) spins for.
INT32 DelayUnitsIterations(INT32 Units);

// --- Package CRC and configured member IDs ---

// CRC-16 of packages and the boot record: polynomial 0x1021, MSB first, no
// reflection, no final XOR (CRC-16/XMODEM). Callers start from 0 and pass
// the running value in and out.
//
// Updates *Crc over Length bytes at Data; Length 0 leaves it unchanged.
// Long buffers go through the sliced loop, short ones through the byte loop;
// both give the same result.
VOID CalcCrc16(CONST VOID *Data, UINT32 Length, UINT16 *Crc);

// File IDs of package members that come from the configured codes of the
// startup block.

// 0x01000000 | (RPS code & 0x00FFFFFF): 0x01000003 as shipped.
UINT32 PackageRpsFileId(VOID);

// 0x09000000 | (board-type code & 0x00FFFFFF): 0x09000001 as shipped.
UINT32 PackageBoardTypeFileId(VOID);

// --- System parameter and manufacturing information areas ---

// The descriptor of the system parameter area (Drv_spSysParam).
typedef struct {
  UINT32 aulReserved[2];
  UINT32 MainSysAddr;        // mapped address of the main copy
  UINT32 BakSysAddr;         // mapped address of the backup copy
  UINT32 ulNeIdFromHardware; // 1: the NE ID is read from a register
  UINT32 ulNeIdRegister;     // that register's address
  UINT32 ulNeIdMask;         // and the mask applied to it
  UINT32 ulFixedBootLine;    // 1: a new address leaves the boot line alone
  UINT32 ulCarried;          // carried, not read
  UINT32 (*pfnCarried)(VOID);
  CONST CHAR8 *szName;
} SYS_PARAM_DESC;

// The areas' state, created by the driver that links the library.
typedef struct SYS_PARAM_STATE SYS_PARAM_STATE;
// Creates the state and makes it the one the library works on (NULL when
// the pool is exhausted); Select makes an earlier one (or NULL) current
// again.
SYS_PARAM_STATE *SysParamStateCreate(VOID);
VOID SysParamStateSelect(SYS_PARAM_STATE *State);

#define SYS_PARAM_NO_MEMORY 0x6002

// Brings up the system parameter area (with the default boot line) and the
// manufacturing information area; 0 or the failing step's result.
INT32 InitBoardParamAreas(VOID);

// 0; -1 for a missing argument; SYS_PARAM_NO_MEMORY; or the save result.
// Repeated calls once the area is up return 0 at once.
INT32 Drv_InitSysParam(CONST SYS_PARAM_DESC *Descriptor, CONST CHAR8 *DefaultBootLine);

// Writes the record to the main copy, then the backup (erase, then write,
// each). 0 when at least one copy was written; -1 when the area was never
// set up.
INT32 Drv_SaveSysParam(VOID);

UINT32 Drv_GetNeId(VOID);
UINT32 Drv_GetSubnetMask(VOID);
// The stored boot line text, or NULL when none is stored.
CONST CHAR8 *Drv_GetBootLine(VOID);

// Stores Address (host order) as the board's address: 0 derives it from the
// NE ID, 0xFFFFFFFF is refused (-1). Nothing is written when the same
// address is stored already. 0 or the save result; -1 when the area is not up.
INT32 Drv_SetNeIp(UINT32 Address);

// The record in memory (SYS_PARAM_SIZE bytes) once the area is up, else
// NULL. Callers that change it save it with Drv_SaveSysParam.
UINT8 *SysParamRecord(VOID);

// 0; -1 for a base address of 0; 0x6002 when memory cannot be allocated;
// 0xA009 when the header cannot be read.
INT32 dwInitManuInfoArea(UINT32 BaseAddress, UINT32 Mode);

// The 16-byte header copy of the manufacturing area (0xFF bytes when the
// area holds no valid header), or NULL before dwInitManuInfoArea.
CONST UINT8 *ManuInfoHead(VOID);

#endif  // BOOTUPCC_LIB_H_
