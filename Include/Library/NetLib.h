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

#endif  // NET_LIB_H_
