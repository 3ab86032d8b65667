// The three operations of the FPGA loader protocol.
#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>

#include "FpgaLoad.h"

static INT32 EFIAPI LoadFpgaImage(UINT32 Mode, CONST UINT8 *Image, UINT32 Length);
static INT32 EFIAPI CheckFpgaLoaded(VOID);
static INT32 EFIAPI ResetFpga(VOID);

CONST FPGA_LOADER_PROTOCOL gFpgaLoaderProtocolTemplate = {LoadFpgaImage, CheckFpgaLoaded, ResetFpga};

#define LOAD_ATTEMPTS 3u
// Closing clocks after the image: bytes of all ones.
#define CLOSING_BYTES 1024u
#define CLOSING_BYTE 0xFFu
#define DONE_READS 5u
#define SCRATCH_SPIN_ROUNDS 20u
#define RESET_DONE_POLLS 5u
#define RESET_POLL_US 1000u
#define RESET_RELEASE_US 60u
#define LOGIC_RESET_LOW_US 1000u
#define LOGIC_RESET_SETTLE_US 150000u

// The five reads follow each other with no delay, so DONE must already be high.
BOOLEAN FpgaDoneSeen(VOID) {
  for (UINT32 Read = 0; Read < DONE_READS; ++Read) {
    if ((MmioRead32(GPIO_INPUT) & FPGA_DONE_LINE) != 0) return TRUE;
  }
  return FALSE;
}

BOOLEAN FpgaScratchAnswers(VOID) {
  FpgaRegWrite(FPGA_REG_SCRATCH, FPGA_SCRATCH_PROBE);
  CpuSpinLoop(SCRATCH_SPIN_ROUNDS);
  // Loaded logic answers the probe with its complement. Any other value fails, including a bus
  // that just echoes 0x55.
  return FpgaRegRead(FPGA_REG_SCRATCH) == FPGA_SCRATCH_ANSWER;
}

static INT32 EFIAPI ResetFpga(VOID) {
  // PROGRAM is made an output and driven low. DONE is then polled up to five times, 1 ms apart.
  // PROGRAM is released high with a 60 µs wait whether or not DONE fell.
  MmioWrite32(GPIO_DIRECTION, MmioRead32(GPIO_DIRECTION) | FPGA_PROGRAM_LINE);
  MmioWrite32(GPIO_DATA_OUT, MmioRead32(GPIO_DATA_OUT) & ~FPGA_PROGRAM_LINE);
  INT32 Result = FPGA_RESET_DONE_STAYED_HIGH;
  for (UINT32 Poll = 0; Poll < RESET_DONE_POLLS; ++Poll) {
    DelayMicroseconds(RESET_POLL_US);
    if ((MmioRead32(GPIO_INPUT) & FPGA_DONE_LINE) == 0) {
      Result = FPGA_RESET_SUCCESS;
      break;
    }
  }
  MmioWrite32(GPIO_DATA_OUT, MmioRead32(GPIO_DATA_OUT) | FPGA_PROGRAM_LINE);
  DelayMicroseconds(RESET_RELEASE_US);
  return Result;
}

static INT32 EFIAPI CheckFpgaLoaded(VOID) {
  if (!FpgaDoneSeen()) return FPGA_CHECK_DONE_LOW;
  if (!FpgaScratchAnswers()) return FPGA_CHECK_SCRATCH_FAILED;
  // The marker is written by FpgaHandOverStraps after a successful LoadFpgaImage. Logic that
  // passes the scratch test without it reports FPGA_CHECK_NO_MARKER.
  if (FpgaRegRead(FPGA_REG_LOADED_MARKER) != FPGA_LOADED_MARKER) return FPGA_CHECK_NO_MARKER;
  return FPGA_CHECK_LOADED;
}

// The check after sending: DONE, a pulse on the logic's reset register,
// then the scratch register.
static INT32 CheckAfterSending(VOID) {
  // DONE is sampled before the reset pulse but judged after it. So on every attempt the logic
  // reset register is held low for 1 ms and then given 150 ms to settle.
  BOOLEAN Done = FpgaDoneSeen();
  FpgaRegWrite(FPGA_REG_LOGIC_RESET, 0);
  DelayMicroseconds(LOGIC_RESET_LOW_US);
  FpgaRegWrite(FPGA_REG_LOGIC_RESET, 1);
  DelayMicroseconds(LOGIC_RESET_SETTLE_US);
  if (!Done) return FPGA_LOAD_DONE_NEVER_HIGH;
  return FpgaScratchAnswers() ? FPGA_CHECK_LOADED : FPGA_CHECK_SCRATCH_FAILED;
}

// The image followed by the closing bytes, in pieces of the FIFO's size
// and then the rest. The closing bytes are our own: the caller's buffer
// ends with the image.
static INT32 SendImage(CONST UINT8 *Image, UINT32 Length) {
  UINT8 Piece[SPI_PIECE_BYTES];
  // Example: Length 100 gives 6 + 64 = 70 full pieces and Rest 4. Pieces 0 to 5 carry 96 image
  // bytes, piece 6 carries the last 4 image bytes and 12 closing bytes, and the extra piece 70
  // sends the final 4 closing bytes, 1124 bytes in all.
  UINT32 Pieces = Length / SPI_PIECE_BYTES + CLOSING_BYTES / SPI_PIECE_BYTES;
  UINT32 Rest = Length % SPI_PIECE_BYTES;
  CONST UINT8 *Next = Image;
  UINT32 ImageLeft = Length;
  for (UINT32 Index = 0; Index <= Pieces; ++Index) {
    UINT32 Size = Index < Pieces ? SPI_PIECE_BYTES : Rest;
    // When Rest is 0, the extra index sends nothing.
    if (Size == 0) break;
    for (UINT32 Byte = 0; Byte < Size; ++Byte) {
      if (ImageLeft == 0) {
        Piece[Byte] = CLOSING_BYTE;
      } else {
        Piece[Byte] = *Next++;
        --ImageLeft;
      }
    }
    INT32 Result = SpiSend(&mFpgaLoad->stSpi, Piece, Size);
    if (Result != 0) return Result;
  }
  return 0;
}

static INT32 LoadAttempt(UINT32 Mode, CONST UINT8 *Image, UINT32 Length) {
  if (Image == NULL || Length == 0) {
    DebugPrint(DEBUG_ERROR, "FPGA load Func Entry Parameter Check Failed!\n");
    return FPGA_LOAD_BAD_ARGUMENT;
  }
  if (Mode != FPGA_LOAD_MODE_AS_IS && Mode != FPGA_LOAD_MODE_BIT_REVERSED) return FPGA_LOAD_BAD_ARGUMENT;
  INT32 Result = ResetFpga();
  if (Result != FPGA_RESET_SUCCESS) return Result;

  DebugPrint(DEBUG_ERROR, "SPI Sending Data..................................begin\r\n");
  // SpiSend reads the mode from the instance. It is cleared on failure too, so sends made outside
  // a load go out as-is.
  mFpgaLoad->ulLoadMode = Mode;
  Result = SendImage(Image, Length);
  mFpgaLoad->ulLoadMode = 0;
  if (Result != 0) {
    DebugPrint(DEBUG_ERROR, "SPI Sending Data..................................failed\r\n");
    return Result;
  }
  DebugPrint(DEBUG_ERROR, "SPI Sending Data..................................done\r\n");

  Result = CheckAfterSending();
  if (Result != FPGA_CHECK_LOADED) {
    DebugPrint(DEBUG_ERROR, "Check Load FPGA Error(%r)! \r\n", (EFI_STATUS)Result);
    return Result;
  }
  DebugPrint(DEBUG_ERROR, "Check Load FPGA...................................done\r\n");
  return FPGA_LOAD_SUCCESS;
}

static INT32 EFIAPI LoadFpgaImage(UINT32 Mode, CONST UINT8 *Image, UINT32 Length) {
  if (mFpgaLoad == NULL || mFpgaLoad->Signature != FPGALOAD_SIGNATURE) return FPGA_LOAD_BAD_ARGUMENT;
  INT32 Result = FPGA_LOAD_BAD_ARGUMENT;
  // Each attempt resets the FPGA and sends the whole image again. A bad argument is also tried
  // three times, and the last attempt's result is the one returned.
  for (UINT32 Attempt = 0; Attempt < LOAD_ATTEMPTS; ++Attempt) {
    Result = LoadAttempt(Mode, Image, Length);
    if (Result == FPGA_LOAD_SUCCESS) break;
  }
  // Straps are handed over only after a success, and this step also writes the loaded marker that
  // CheckFpgaLoaded looks for.
  if (Result == FPGA_LOAD_SUCCESS) FpgaHandOverStraps();
  return Result;
}
