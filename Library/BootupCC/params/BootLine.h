// The operating system's boot line: its text format, parser and formatter,
// and the refresh that writes the stored line of the system parameter area
// in its normal form.
//
//   device(unit,processor)host:file key=value key=value ...
#ifndef BOOTUPCC_BOOT_LINE_H_
#define BOOTUPCC_BOOT_LINE_H_

#include <Uefi/UefiBaseType.h>

// Longest line, without its NUL: the stored item is 256 bytes.
#define BOOT_LINE_MAX_LENGTH 255u

// The parsed line; text fields hold at most their size - 1 characters.
typedef struct {
  CHAR8 bootDev[40];
  CHAR8 hostName[20];
  CHAR8 targetName[20];
  CHAR8 ead[50];            // target address (address:mask in hex)
  CHAR8 bad[50];            // second target address
  CHAR8 had[30];            // host address
  CHAR8 gad[30];            // gateway address
  CHAR8 bootFile[160];
  CHAR8 startupScript[160];
  CHAR8 usr[20];
  CHAR8 passwd[20];
  CHAR8 other[80];
  INT32 procNum;
  INT32 flags;
  INT32 unitNum;
} BootParams;

// The default line, with the site's default host and target addresses.
extern CONST CHAR8 gDefaultBootLine[];

// Parses Text (NUL-terminated) into Params, all fields cleared first.
// Returns the position where parsing stopped: the terminating NUL when the
// whole line was understood.
CONST CHAR8 *BootLineParse(CONST CHAR8 *Text, BootParams *Params);

// Writes the normal form of Params into Text (TextSize bytes, NUL
// included). 0; -1 when the line would not fit in TextSize - 1 characters
// or BOOT_LINE_MAX_LENGTH, in which case Text holds an empty string.
INT32 BootLineFormat(CHAR8 *Text, UINTN TextSize, CONST BootParams *Params);

#define BOOT_LINE_NO_MEMORY 0x6002
#define BOOT_LINE_TOO_LONG (-1)

// Writes the stored line (or, when none is stored, the default line kept at
// start-up) back in its normal form with its target address set to
// BoardAddress (host order) and the area's subnet mask, sets the boot line
// tag and recomputes the area checksum; writing flash is the caller's. 0;
// BOOT_LINE_NO_MEMORY when the work buffer cannot be allocated;
// BOOT_LINE_TOO_LONG when the new line would not fit the item. On failure
// the stored line is left as it was.
INT32 BootLineRefresh(UINT32 BoardAddress);

// The stored line (256 bytes in the record) when its tag is set, else NULL.
CHAR8 *BootLineGet(VOID);

#endif  // BOOTUPCC_BOOT_LINE_H_
