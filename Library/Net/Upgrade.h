// The software list upgrade's parts.
#ifndef NET_UPGRADE_H_
#define NET_UPGRADE_H_

#include <Library/NetLib.h>

// Install kinds of a list entry (dwCheckType).
#define UPGRADE_KIND_SKIP 0     // "extbios.qbx": not downloaded
#define UPGRADE_KIND_PACKAGE 1  // contains ".cc"
#define UPGRADE_KIND_FIRMWARE 2 // "VR2786_L1.bin"
#define UPGRADE_KIND_PATCH 3    // contains ".pat"
#define UPGRADE_KIND_BCF 5      // "bcf.txt"
#define UPGRADE_KIND_OTHER 7

UINT32 UpgradeKindOf(CONST CHAR8 *Name);

// Downloads entry Index (Name) and installs it by its kind: 0, or the
// upgrade's result word for the step that failed.
UINT32 UpgradeInstallEntry(UINT32 Index, CONST CHAR8 *Name);

// Writes the done marker into both blocks: TRUE when at least one block
// took it.
BOOLEAN UpgradeWriteDoneMarker(VOID);

// Arms the board reset UPGRADE_RESET_DELAY ahead (the timer event is made
// on first use).
VOID ScheduleReset(VOID);

#endif  // NET_UPGRADE_H_
