// The FPGA logic update: the board's FPGA has no configuration memory, so
// the boot firmware gives it its logic at every boot, from the package or,
// for test logic, from a file.
#ifndef BOOTUPCC_FPGA_UPDATE_H_
#define BOOTUPCC_FPGA_UPDATE_H_

#include <Library/BootupCCLib.h>
#include <Protocol/FpgaLoader.h>
#include <Uefi/UefiBaseType.h>

// The one mode the system uses: check the FPGA and load it when needed.
#define FPGA_UPDATE_CHECK_AND_LOAD 2u

#define FPGA_UPDATE_DONE 0
#define FPGA_UPDATE_PACKAGE_UNUSABLE 0x10000
#define FPGA_UPDATE_FAILED (-1)

// Logic images expand to at most this; their buffers hold the loader's
// 1024 closing bytes behind it as well.
#define FPGA_IMAGE_MAX_LENGTH 0x400000u
#define FPGA_LOADER_CLOSING_BYTES 1024u

#define FPGA_ERROR_STATUS_REGISTER 0x18020000u
#define FPGA_MULTI_ECC_ERROR 0x40u
#define FPGA_RESET_A_REGISTER 0x1802000Cu
#define FPGA_RESET_A_BITS 0xF0u
#define FPGA_RESET_B_REGISTER 0x18020010u
#define FPGA_RESET_B_BITS 0x02u
#define FPGA_RESET_PULSE_US 10u
// Wait before the logic is sent.
#define FPGA_LOAD_STALL_US 1500000u

// Mode must be FPGA_UPDATE_CHECK_AND_LOAD. Finds this board's FPGA member
// (gBoardFpgaFileId) in the package of PackageLength bytes at Package and
// loads it unless the FPGA is configured and runs its version (or the board
// boots in test mode). FPGA_UPDATE_DONE also when the package has no FPGA
// member or the load itself failed; FPGA_UPDATE_PACKAGE_UNUSABLE for a
// missing package, a bad main header or a member outside the package;
// FPGA_UPDATE_FAILED when the loader protocol, the pool or the expansion
// fails.
INT32 getFpgaFileAddr(CONST UINT8 *Package, UINT32 PackageLength, UINT32 Mode);

// loadTestFPGAfromMfs (Library/BootupCCLib.h) loads a logic member file:
// EFI_DEVICE_ERROR when the file does not open; EFI_ABORTED when it cannot
// be sized or read, or no pool is left for it; the failing status of the
// output buffer, the expansion (EFI_COMPROMISED_DATA) or the loader, whose
// own failure results (DONE never high, scratch register wrong) give
// EFI_LOAD_ERROR.

// The FPGA loader protocol; prints "Status=%r\n" when it is not installed.
EFI_STATUS FpgaLoaderLocate(FPGA_LOADER_PROTOCOL **Loader);

#endif  // BOOTUPCC_FPGA_UPDATE_H_
