// The software information table the operating system reads
// (SOFT_INFO_TABLE at the start of the shared area's BIOS information
// record).
#ifndef BOOTUPCC_SOFT_INFO_H_
#define BOOTUPCC_SOFT_INFO_H_

#include <Records/SharedArea.h>
#include <Uefi/UefiBaseType.h>

// Stores Length bytes of Text (the rest of the field zeroed) and Length in
// the field of (Component, Item). 0 on success; -1 when the component or
// item has no field, or the text does not fit it ("\r\n dwSetSoftInfo
// dwInfoLen error!\n").
INT32 dwSetSoftInfo(UINT32 Component, UINT32 Item, CONST CHAR8 *Text, UINT32 Length);

// The table in the shared area; NULL when the area is not board memory.
SOFT_INFO_TABLE *SoftInfoTable(VOID);

// A build date in the compiler's form ("Nov  6 2017") as yyyymmdd
// ("20171106"): the month by its English name (00 when unknown), a blank
// in the day read as 0. Date needs 11 characters, Text room for 9.
VOID SoftInfoDateText(CONST CHAR8 *Date, CHAR8 *Text);

#endif  // BOOTUPCC_SOFT_INFO_H_
