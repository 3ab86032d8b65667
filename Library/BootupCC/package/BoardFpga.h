// What the FPGA gets on each board: the package member that carries its
// logic and the mode the loader sends it in.
#ifndef BOOTUPCC_BOARD_FPGA_H_
#define BOOTUPCC_BOARD_FPGA_H_

#include <Library/BootupCCLib.h>

#define BOARD_STRAPS_REGISTER 0x2000B050u
// Board 1461 with all four of these straps set carries the 0x10000015 logic.
#define BOARD_1461_VARIANT_STRAPS 0x3Cu

#define BOARD_ID_1461 1461u
#define BOARD_ID_1462 1462u
#define BOARD_ID_1477 1477u
#define BOARD_ID_1484 1484u

#define FPGA_FILE_ID_1452 0x10000011u
#define FPGA_FILE_ID_1461 0x10000012u
#define FPGA_FILE_ID_1462 0x10000013u
#define FPGA_FILE_ID_1461_VARIANT 0x10000015u
#define FPGA_FILE_ID_1477_1484 0x10000017u

// The FPGA file ID of a board (ReadBoardId's value) with the given straps;
// Current for a board that has none.
UINT32 BoardFpgaFileIdFor(UINT16 BoardId, UINT32 Straps, UINT32 Current);

// The FPGA loader's mode for the board: bit-reversed on 1477 and 1484.
UINT32 BoardFpgaLoadMode(UINT16 BoardId);

#endif  // BOOTUPCC_BOARD_FPGA_H_
