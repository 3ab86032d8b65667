// SPI controller 2 as the loader drives it: transmit only, the FPGA on
// select line 0, the FIFO filled while the slave is deselected and sent
// when it is selected.
#include <Library/BoardDevicesLib.h>

#include "FpgaLoad.h"

static UINT32 SpiRead(CONST SPI_CONTROLLER_RECORD *Spi, UINT32 Offset) { return MmioRead32(Spi->ulBase + Offset); }
static VOID SpiWrite(CONST SPI_CONTROLLER_RECORD *Spi, UINT32 Offset, UINT32 Value) {
  MmioWrite32(Spi->ulBase + Offset, Value);
}

// Input clock / SPI clock, made even (the controller takes even dividers).
static UINT32 SpiDivider(CONST SPI_CONTROLLER_RECORD *Spi) {
  UINT32 Divider = Spi->ulInputClockHz / Spi->ulSpiClockHz;
  return (Divider & 1u) != 0 ? Divider + 1 : Divider;
}

VOID SpiConfigure(CONST SPI_CONTROLLER_RECORD *Spi) {
  SpiWrite(Spi, SPI_ENABLE, 0);
  UINT32 Control = SpiRead(Spi, SPI_CONTROL0) & ~SPI_CONTROL0_FRAME_BITS;
  Control |= (Spi->ulFrameSizeField & 0xFu) | ((Spi->ulClockPhase & 1u) << 6) | ((Spi->ulClockPolarity & 1u) << 7);
  SpiWrite(Spi, SPI_CONTROL0, Control);
  SpiWrite(Spi, SPI_CLOCK_DIVIDER, SpiDivider(Spi));
  SpiWrite(Spi, SPI_INTERRUPT_MASK, 0);
  SpiWrite(Spi, SPI_ENABLE, 1);
}

UINT8 SpiReverseBits(UINT8 Byte) {
  Byte = (UINT8)(((Byte & 0xF0u) >> 4) | ((Byte & 0x0Fu) << 4));
  Byte = (UINT8)(((Byte & 0xCCu) >> 2) | ((Byte & 0x33u) << 2));
  return (UINT8)(((Byte & 0xAAu) >> 1) | ((Byte & 0x55u) << 1));
}

// Status reads until (Status & Mask) == Wanted; FALSE when they ran out.
static BOOLEAN SpiPollStatus(CONST SPI_CONTROLLER_RECORD *Spi, UINT32 Mask, UINT32 Wanted) {
  for (UINT32 Poll = 0; Poll < SPI_STATUS_POLLS; ++Poll) {
    if ((SpiRead(Spi, SPI_STATUS) & Mask) == Wanted) return TRUE;
  }
  return FALSE;
}

INT32 SpiSend(CONST SPI_CONTROLLER_RECORD *Spi, CONST UINT8 *Data, UINT32 Length) {
  SpiConfigure(Spi);
  SpiWrite(Spi, SPI_ENABLE, 0);
  SpiWrite(Spi, SPI_CONTROL0, (SpiRead(Spi, SPI_CONTROL0) & ~SPI_CONTROL0_MODE_MASK) | SPI_CONTROL0_TRANSMIT_ONLY);
  SpiWrite(Spi, SPI_ENABLE, 1);
  SpiWrite(Spi, SPI_SLAVE_SELECT, 0);
  BOOLEAN Reversed = mFpgaLoad->ulLoadMode == FPGA_LOAD_MODE_BIT_REVERSED;
  for (UINT32 Index = 0; Index < Length; ++Index) {
    SpiWrite(Spi, SPI_DATA, Reversed ? SpiReverseBits(Data[Index]) : Data[Index]);
    DelayMicroseconds(SPI_BYTE_DELAY_US);
  }
  SpiWrite(Spi, SPI_SLAVE_SELECT, SPI_FPGA_SLAVE);
  // A controller that never drains would otherwise let the load go on as
  // if the bytes had reached the FPGA.
  BOOLEAN Drained = SpiPollStatus(Spi, SPI_STATUS_TX_EMPTY | SPI_STATUS_BUSY, SPI_STATUS_TX_EMPTY);
  BOOLEAN Idle = SpiPollStatus(Spi, SPI_STATUS_BUSY, 0);
  return Drained && Idle ? 0 : FPGA_LOAD_SPI_TIMEOUT;
}
