// The FPGA loader protocol installed by FpgaLoad: sends a logic image to
// the board's FPGA over SPI, checks that the FPGA came up, resets it. A
// plain table of three operations; none takes an interface pointer.
#ifndef PROTOCOL_FPGA_LOADER_H_
#define PROTOCOL_FPGA_LOADER_H_

#include <Uefi/UefiBaseType.h>

#define FPGA_LOADER_PROTOCOL_GUID \
  { 0xB772ABC6, 0x8EBF, 0x4211, { 0xB8, 0xAE, 0x85, 0x7A, 0xD5, 0xC0, 0xFA, 0xAA } }

extern EFI_GUID gFpgaLoaderProtocolGuid;

// Load modes: bytes as they are, or each byte with its bit order reversed
// (bit 0 sent as bit 7).
#define FPGA_LOAD_MODE_AS_IS 0u
#define FPGA_LOAD_MODE_BIT_REVERSED 1u

// Results of CheckFpgaLoaded (2 and 3 are also results of LoadFpgaImage).
#define FPGA_CHECK_DONE_LOW 0        // DONE never seen high
#define FPGA_CHECK_LOADED 1          // configured, carries the loaded marker
#define FPGA_CHECK_NO_MARKER 2       // configured by something else
#define FPGA_CHECK_SCRATCH_FAILED 3  // the scratch register does not answer
// Results of LoadFpgaImage besides the above and a failing ResetFpga.
#define FPGA_LOAD_SUCCESS 0
#define FPGA_LOAD_BAD_ARGUMENT (-1)
#define FPGA_LOAD_DONE_NEVER_HIGH 2
// The SPI controller did not finish a send (it stayed busy or kept data).
#define FPGA_LOAD_SPI_TIMEOUT ((INT32)EFI_TIMEOUT)
// Results of ResetFpga.
#define FPGA_RESET_SUCCESS 0
#define FPGA_RESET_DONE_STAYED_HIGH 2

// Sends Length bytes at Image (Mode: an FPGA_LOAD_MODE_*) followed by 1024
// bytes of 0xFF closing clocks, in up to three attempts, each after a reset
// of the FPGA; on success hands the board's straps to the new logic.
typedef INT32(EFIAPI *FPGA_LOAD_IMAGE)(UINT32 Mode, CONST UINT8 *Image, UINT32 Length);
typedef INT32(EFIAPI *FPGA_CHECK_LOADED_FN)(VOID);
typedef INT32(EFIAPI *FPGA_RESET)(VOID);

typedef struct {
  FPGA_LOAD_IMAGE LoadFpgaImage;
  FPGA_CHECK_LOADED_FN CheckFpgaLoaded;
  FPGA_RESET ResetFpga;
} FPGA_LOADER_PROTOCOL;

#endif  // PROTOCOL_FPGA_LOADER_H_
