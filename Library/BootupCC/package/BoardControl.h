// The board control register bank held by the FPGA's logic at 0x50000000:
// register n is the upper byte of the 16-bit word at 0x50000000 + 2n.
#ifndef BOOTUPCC_BOARD_CONTROL_H_
#define BOOTUPCC_BOARD_CONTROL_H_

#include <Uefi/UefiBaseType.h>

#define BOARD_CONTROL_BASE 0x50000000u

#define BOARD_CONTROL_LOGIC_VERSION 1u      // version of the running logic
#define BOARD_CONTROL_BACKUP_STATE 11u      // 0x38 under mask 0x3C: boot from the backup
#define BOARD_CONTROL_REBOOT_SOURCE 0x66u

#define BOARD_CONTROL_BACKUP_STATE_MASK 0x3Cu
#define BOARD_CONTROL_BACKUP_BOOT 0x38u

// Register n as its unsigned byte, and the write of one.
UINT8 FpgaRegRead(UINT32 Register);
VOID FpgaRegWrite(UINT32 Register, UINT8 Value);

// Register n, sign-extended from its byte as the board code reads it (an
// FPGA without logic reads 0xFF, so -1).
INT32 BoardControlRead(UINT32 Register);

#endif  // BOOTUPCC_BOARD_CONTROL_H_
