// The board ID register and the boards the boot library tells apart; the
// reader itself is a board device (Library/BoardDevicesLib.h).
#ifndef BOOTUPCC_BOARD_ID_H_
#define BOOTUPCC_BOARD_ID_H_

#include <Library/BoardDevicesLib.h>

#endif  // BOOTUPCC_BOARD_ID_H_
