// Words in board RAM at fixed addresses that the firmware shares with the
// boot ROM and the operating system. The RAM keeps its content over a
// board reset (not over a power-off), which is what makes them useful
// across the reboots of an update.
#ifndef RECORDS_RESULT_WORDS_H_
#define RECORDS_RESULT_WORDS_H_

// The second-stage boot ROM's boot counting: it counts in 0x2FF00038 while
// 0x2FF00034 holds 0x5A5A5A5A. Both are cleared after a BIOS write, so the
// new BIOS starts counting afresh.
#define BOOT_ROM_COUNT_ENABLE_WORD 0x2FF00034u
#define BOOT_ROM_COUNT_WORD 0x2FF00038u
#define BOOT_ROM_COUNT_ENABLED 0x5A5A5A5Au

// The upgrade marker and the boots counted since a backup upgrade began.
#define UPGRADE_MARKER_WORD 0x2FF00890u
#define UPGRADE_BOOT_COUNT_WORD 0x2FF008A0u

#define UPGRADE_MARKER_SUCCEEDED 0x900DBEEFu  // a software upgrade succeeded
#define UPGRADE_MARKER_FAILED 0xDEADBEEFu     // it failed, or a backup upgrade began
#define UPGRADE_MARKER_CLEARED 0u             // after more than UPGRADE_MARKER_BOOTS boots
#define UPGRADE_MARKER_BOOTS 5u

#endif  // RECORDS_RESULT_WORDS_H_
