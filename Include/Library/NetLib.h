// The network library BootAgent links: TCP transport over the firmware's
// TCP4 stack, the FTP client and the board's IP configuration. This is its
// whole interface; everything else in Library/Net is internal to it.
#ifndef NET_LIB_H_
#define NET_LIB_H_

#include <Library/BoardBindingLib.h>
#include <Uefi/UefiBaseType.h>

// --- State ---

// What the library keeps between calls (the image handle used as agent in
// OpenProtocol, the shared connect and close tokens, the NIC list). It
// belongs to the driver that links the library.
typedef struct NET_STATE NET_STATE;

// Creates the state from pool memory and makes it the one the library
// works on; the driver's entry calls it with its image handle and keeps the
// result in its instance. NULL when the pool is exhausted.
NET_STATE *NetStateCreate(EFI_HANDLE ImageHandle);

// Makes State (made by NetStateCreate, or NULL) the one the library works
// on again: a driver load that fails gives the earlier load its state back.
VOID NetStateSelect(NET_STATE *State);

// --- FTP downloads ---

// Where FtpDownloadToFile receives a file before writing it to storage.
#define FTP_DOWNLOAD_AREA 0xA8000000u
// The largest download: the receive loop needs room for one more segment
// after the last byte, so a file may be at most this less 1460 bytes.
#define FTP_FILE_SIZE_LIMIT 0x0C800000u

// Downloads RemoteFile from the FTP server at ServerAddress (dotted
// decimal) into the download area and writes it to LocalPath (a storage
// path; an existing file is replaced). *Size receives the file's size.
// 0 on success, EFI_INVALID_PARAMETER for unusable address text,
// EFI_LOAD_ERROR for any other failure.
EFI_STATUS FtpDownloadToFile(CONST CHAR8 *ServerAddress, CONST CHAR8 *RemoteFile, CONST CHAR8 *LocalPath,
                             UINT32 *Size);

// The same download into board memory at Address (which must have room for
// FTP_FILE_SIZE_LIMIT bytes); nothing is written to storage.
EFI_STATUS FtpDownloadToMemory(CONST CHAR8 *ServerAddress, CONST CHAR8 *RemoteFile, UINT32 *Size,
                               PHYS_ADDR Address);

// FtpDownloadToFile with the given login instead of the board's fixed one
// (User NULL: anonymous).
EFI_STATUS FtpDownloadToFileAs(CONST CHAR8 *ServerAddress, CONST CHAR8 *User, CONST CHAR8 *Password,
                               CONST CHAR8 *RemoteFile, CONST CHAR8 *LocalPath, UINT32 *Size);

// --- IP configuration ---

// The board address procedure: DHCP on eth0, then the fixed static address
// x.y.z.6/24 (gateway x.y.z.1) in the subnet DHCP offered, applied and
// saved. A UEFI status; an error when DHCP gave no address.
EFI_STATUS NetConfigureBoardAddress(VOID);

// Dotted-decimal text to four bytes (network order). 0 or
// EFI_INVALID_PARAMETER, with a console message saying what is wrong.
EFI_STATUS IpTextToAddress(CONST CHAR16 *Text, UINT8 Address[4]);
// ASCII text; texts of 30 characters or more are refused.
EFI_STATUS AsciiIpTextToAddress(CONST CHAR8 *Text, UINT8 Address[4]);

// --- Software list upgrade ---

// The software server, dotted decimal; the board's network map decides
// where it leads.
extern CONST CHAR8 SoftwareServerAddress[20];

// The list the upgrade fetches and where it keeps its copy.
#define SOFT_LIST_REMOTE_NAME "softlist.txt"
#define SOFT_LIST_LOCAL_PATH "mfs:/softlist.txt"
#define SOFT_LIST_MAX_ENTRIES 20u
#define SOFT_LIST_NAME_MAX 149u  // characters of one entry
// Where each listed file is downloaded.
#define SOFT_LIST_DOWNLOAD_ADDRESS 0x80900000u

// The upgrade's result word: Stage in bits 28..31, the entry index
// (capped at 15) in bits 24..27 and the failing step's status in bits
// 0..23; 0 on success.
#define UPGRADE_STAGE_ADDRESS 0xFu        // obtaining the board address
#define UPGRADE_STAGE_LIST 0x1u           // the list or one entry's download
#define UPGRADE_STAGE_DELETE_PACKAGES 0x2u
#define UPGRADE_STAGE_WRITE_PACKAGE 0x3u
#define UPGRADE_STAGE_CHECK_PACKAGE 0x4u
#define UPGRADE_STAGE_BACKUP_PACKAGE 0x5u
#define UPGRADE_STAGE_WRITE_FILE 0x6u
#define UPGRADE_STAGE_WRITE_BCF 0x7u
#define UPGRADE_STAGE_DELETE_PATCHES 0x8u
#define UPGRADE_STAGE_WRITE_PATCH 0x9u
#define UPGRADE_INDEX_MAX 0xFu
#define UPGRADE_STATUS_MASK 0x00FFFFFFu
UINT32 UpgradeErrorCode(UINT32 Stage, UINT32 Index, UINT32 Status);

// The upgrade's done marker: the first word of two flash blocks.
#define UPGRADE_DONE_MARKER 0x0FF0C33Cu
#define UPGRADE_DONE_BLOCK_SIZE 0x20000u
// The board resets this long after an upgrade, in 100 ns units (60 s).
#define UPGRADE_RESET_DELAY 600000000u

// The software list upgrade behind UetDownloadSoftwareList: the board's
// address, the list from the software server, every listed file installed
// on "cfcard:", the package checked and backed up to "ofs1:", the result
// word and LEDs, and a board reset armed 60 seconds ahead whatever the
// outcome. Returns the result word (0 on success).
UINT32 UpgradeSoft(VOID);

// Deletes the ".cfg" and ".ZIP" files on "cfcard:" and "ofs1:": 0, or the
// failing step's status OR 0x0A000000 / 0x0B000000 (card) or 0x0C000000 /
// 0x0D000000 (ofs1).
UINT32 ClearCfgFile(VOID);

// --- Test mode ---

// The test host record ("equip code") in flash: "ICT", then the host
// address, directory and file name, each ended by '*', NUL-filled to 90
// bytes.
#define EQUIP_CODE_SIZE 90u
#define EQUIP_HOST_MAX 19u
#define EQUIP_DIRECTORY_MAX 49u
#define EQUIP_FILE_MAX 19u

// Writes the record from the three texts. EFI_INVALID_PARAMETER (nothing
// written) for a missing text, a field that is empty, too long or holds a
// '*', or a record over 90 bytes; else the status of the flash write.
EFI_STATUS SaveTestParameters(CHAR8 *HostAddress, CHAR8 *Directory, CHAR8 *FileName);

// Reads the record into HostAddress (20 bytes), Directory (50) and
// FileName (20). 0 when it was read; otherwise the defaults are given
// and the error number returned: 4 no "ICT" (or no record), else the last
// bad field (1 host address, 2 directory, 3 file name).
INT32 ParseIctText(CHAR8 *HostAddress, CHAR8 *Directory, CHAR8 *FileName);

// The test host download: repairs a damaged flash ExtBios, brings it in
// line with the test host's (rewriting it resets the board), fetches the
// model's listed files to "mfs:" and loads the test logic. 0 when done;
// UetRunBoot calls it again after a wait for as long as it is not.
UINT32 MaintainExtBios(VOID);

#endif  // NET_LIB_H_
