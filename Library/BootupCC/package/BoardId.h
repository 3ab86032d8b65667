// The board ID register and the boards the boot library tells apart
// (ReadBoardId is in BoardDevicesLib.h).
#ifndef BOOTUPCC_BOARD_ID_H_
#define BOOTUPCC_BOARD_ID_H_

#include <Library/BoardDevicesLib.h>
#include <Uefi/UefiBaseType.h>

#define BOARD_ID_REGISTER 0x74000000u

#define BOARD_ID_1460 1460u
#define BOARD_ID_1466 1466u

#endif  // BOOTUPCC_BOARD_ID_H_
