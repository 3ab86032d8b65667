// The backup upgrade: when the board runs from its backup (board control
// register 11) and no upgrade has ended, the board is reset once so that
// the backup can upgrade it; the boots since are counted in RAM that keeps
// its content over a reset.
#ifndef BOOTUPCC_BACKUP_UPGRADE_H_
#define BOOTUPCC_BACKUP_UPGRADE_H_

#include <Uefi/UefiBaseType.h>

// FpgaReady: the FPGA runs the package's logic (its registers can be
// trusted). With the backup state in register 11 and a marker that is
// neither "succeeded" nor "failed", marks the upgrade failed, sets the
// count to 1, closes the package file (Descriptor -1: none is open) and
// resets the board. A marker of "failed" already means this reset has been
// done: resetting again at every boot would keep the board from ever
// starting. Otherwise counts the boot and clears the marker after more
// than five.
VOID BackupUpgradeCheck(BOOLEAN FpgaReady, INT32 FileKind, INT32 Descriptor);

#endif  // BOOTUPCC_BACKUP_UPGRADE_H_
