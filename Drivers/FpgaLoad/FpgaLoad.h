// FpgaLoad: the FPGA SPI loader. Internal declarations shared by its
// sources; other drivers see only the FPGA loader protocol.
#ifndef FPGA_LOAD_H_
#define FPGA_LOAD_H_

#include <Library/BoardBindingLib.h>
#include <Protocol/FpgaLoader.h>
#include <Uefi/UefiSpec.h>

// --- SPI controller ---

#define SPI2_BASE 0x20008000u
#define SPI_CONTROL0 0x00u
#define SPI_ENABLE 0x08u
#define SPI_SLAVE_SELECT 0x10u
#define SPI_CLOCK_DIVIDER 0x14u
#define SPI_STATUS 0x28u
#define SPI_INTERRUPT_MASK 0x2Cu
#define SPI_DATA 0x60u

#define SPI_STATUS_BUSY 0x1u
#define SPI_STATUS_TX_EMPTY 0x4u
// Control 0: bits 0-3 frame size - 1, 4-5 frame format, 6 phase, 7
// polarity, 8-9 transfer mode, 11 loopback.
#define SPI_CONTROL0_FRAME_BITS 0x8FFu
#define SPI_CONTROL0_MODE_MASK 0x300u
#define SPI_CONTROL0_TRANSMIT_ONLY 0x100u
// The FPGA sits on slave select line 0.
#define SPI_FPGA_SLAVE 0x1u
// Status reads per wait before a send counts as stuck.
#define SPI_STATUS_POLLS 10000u
// Wait after each byte written into the FIFO.
#define SPI_BYTE_DELAY_US 10u
// Bytes per send: the controller's FIFO.
#define SPI_PIECE_BYTES 16u

// One controller as the driver sets it up.
typedef struct {
  UINT32 ulId;
  UINT32 ulBase;
  UINT32 ulInputClockHz;
  UINT32 ulSpiClockHz;
  UINT32 ulFrameSizeField;  // frame size - 1
  UINT32 ulClockPhase;
  UINT32 ulClockPolarity;
} SPI_CONTROLLER_RECORD;

// --- FPGA lines and board registers ---

#define GPIO_A_BASE 0x2000A000u
#define GPIO_DATA_OUT (GPIO_A_BASE + 0x00u)
#define GPIO_DIRECTION (GPIO_A_BASE + 0x04u)
#define GPIO_INPUT (GPIO_A_BASE + 0x50u)
#define FPGA_PROGRAM_LINE 0x80u  // bit 7, driven by us
#define FPGA_DONE_LINE 0x40u     // bit 6, driven by the FPGA

#define BOARD_STRAPS 0x2000B050u
#define BOARD_SLOT_WORD 0x53800000u
#define BOARD_ID_REGISTER 0x74000000u

#define BOARD_CONTROL_BASE 0x50000000u
#define FPGA_REG_STRAPS_LOW 0u
#define FPGA_REG_SCRATCH 3u
#define FPGA_REG_LOADED_MARKER 4u
#define FPGA_REG_SLOT_BITS_6_12 11u
#define FPGA_REG_SLOT_BITS_13_15 12u
#define FPGA_REG_SLOT_BITS_1_5 15u
#define FPGA_REG_SLOT_BIT_0 23u
#define FPGA_REG_STRAPS_HIGH 56u
#define FPGA_REG_STRAP_HANDOVER 89u
#define FPGA_REG_LOGIC_RESET 90u
#define FPGA_REG_BOARD_1452_MODE 93u

#define FPGA_SCRATCH_PROBE 0x55u
#define FPGA_SCRATCH_ANSWER 0xAAu
#define FPGA_LOADED_MARKER 0x79u

// Register n of the board control bank: the upper byte of a 16-bit word.
static inline UINT8 FpgaRegRead(UINT32 Register) {
  return (UINT8)(MmioRead16(BOARD_CONTROL_BASE + 2u * Register) >> 8);
}
static inline VOID FpgaRegWrite(UINT32 Register, UINT8 Value) {
  MmioWrite16(BOARD_CONTROL_BASE + 2u * Register, (UINT16)(Value << 8));
}

// --- Driver instance ---

#define FPGALOAD_SIGNATURE SIGNATURE_32('F', 'P', 'G', 'A')

// Everything the driver keeps, in one record copied from a template at
// image entry. The loader protocol's operations take no interface pointer,
// so they reach the record through mFpgaLoad, set by the entry.
typedef struct {
  UINT32 Signature;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE ProtocolHandle;
  SPI_CONTROLLER_RECORD stSpi;  // controller 2, the only one used
  UINT32 ulLoadMode;            // while an image is being sent; else 0
  FPGA_LOADER_PROTOCOL stLoader;
} FPGALOAD_INSTANCE;

extern FPGALOAD_INSTANCE *mFpgaLoad;

#include <Driver/FpgaLoadEntry.h>

// The three operations in slot order.
extern CONST FPGA_LOADER_PROTOCOL gFpgaLoaderProtocolTemplate;

// --- SPI ---

// Puts the controller in the record's frame size, clock mode and divider,
// interrupts masked, enabled.
VOID SpiConfigure(CONST SPI_CONTROLLER_RECORD *Spi);
// Sends Length bytes (at most the FIFO) to the FPGA, bit-reversed while the
// instance's load mode is 1, 10 µs after each byte. 0, or
// FPGA_LOAD_SPI_TIMEOUT when the controller did not finish.
INT32 SpiSend(CONST SPI_CONTROLLER_RECORD *Spi, CONST UINT8 *Data, UINT32 Length);
UINT8 SpiReverseBits(UINT8 Byte);

// --- FPGA ---

// TRUE when DONE reads high within five reads.
BOOLEAN FpgaDoneSeen(VOID);
// The scratch register test: 0x55 written reads back as 0xAA.
BOOLEAN FpgaScratchAnswers(VOID);
// After a successful load: the loaded marker and the straps (and on board
// 1452 the slot word) go to the new logic.
VOID FpgaHandOverStraps(VOID);

#endif  // FPGA_LOAD_H_
