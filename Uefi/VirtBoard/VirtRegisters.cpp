// The register bus: each access goes to the model that owns the address;
// every other register of the board is plain storage that reads back what
// was last written, its reset value before that. The board control bank
// belongs to the FPGA, which this board does not have: it reads all ones,
// as the board's does while its FPGA is unconfigured.
#include "VirtBoard.h"

#define BOARD_CONTROL_BASE 0x50000000u
#define BOARD_CONTROL_SIZE 0x10000u
#define BOARD_ID_REGISTER 0x74000000u
#define BOARD_ID 1452u

// Reset values of the registers the firmware reads before writing them.
static CONST VIRT_REGISTER mResetValues[] = {
    {0x20000018u, 0x00240401u},  // system control: counter clock, 100 MHz
    {0x20000020u, 0x00240A01u},  // system control: CPU PLL, 1000 MHz
    {0x20008000u, 0x00000007u},  // SPI controller: idle, FIFOs empty
    {0x30000044u, 0x00000006u},  // Ethernet controller: transmit and receive on
    {BOARD_ID_REGISTER, BOARD_ID},
};

static VIRT_REGISTER *FindRegister(UINT32 WordAddress) {
  for (UINT32 Index = 0; Index < mVirtBoard->ulRegisterCount; Index++) {
    if (mVirtBoard->astRegisters[Index].ulAddress == WordAddress) return &mVirtBoard->astRegisters[Index];
  }
  return NULL;
}

static UINT32 WordValue(UINT32 WordAddress) {
  VIRT_REGISTER *Register = FindRegister(WordAddress);
  if (Register != NULL) return Register->ulValue;
  for (UINTN Index = 0; Index < ARRAY_SIZE(mResetValues); Index++) {
    if (mResetValues[Index].ulAddress == WordAddress) return mResetValues[Index].ulValue;
  }
  return 0;
}

static UINT32 LaneMask(UINT32 Width) { return Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1; }

UINT32 VirtPlainRead(UINT32 Address, UINT32 Width) {
  return (WordValue(Address & ~3u) >> (8 * (Address & 3))) & LaneMask(Width);
}

VOID VirtPlainWrite(UINT32 Address, UINT32 Width, UINT32 Value) {
  UINT32 WordAddress = Address & ~3u;
  UINT32 Shift = 8 * (Address & 3);
  UINT32 Word = (WordValue(WordAddress) & ~(LaneMask(Width) << Shift)) | ((Value & LaneMask(Width)) << Shift);
  VIRT_REGISTER *Register = FindRegister(WordAddress);
  if (Register == NULL) {
    if (mVirtBoard->ulRegisterCount == VIRT_REGISTER_SLOTS) return;  // a board with that many registers is not this one
    Register = &mVirtBoard->astRegisters[mVirtBoard->ulRegisterCount++];
    Register->ulAddress = WordAddress;
  }
  Register->ulValue = Word;
}

UINT32 VirtMmioRead(UINTN Address, UINT32 Width) {
  UINT32 At = (UINT32)Address;
  UINT32 Value = 0;
  if (VirtUartRead(At, &Value) || VirtCounterRead(At, &Value) || VirtI2cRead(At, &Value) ||
      VirtNandRead(At, Width, &Value)) {
    return Value & LaneMask(Width);
  }
  if (At >= BOARD_CONTROL_BASE && At < BOARD_CONTROL_BASE + BOARD_CONTROL_SIZE) return LaneMask(Width);
  return VirtPlainRead(At, Width);
}

VOID VirtMmioWrite(UINTN Address, UINT32 Width, UINT32 Value) {
  UINT32 At = (UINT32)Address;
  if (VirtUartWrite(At, Value) || VirtI2cWrite(At, Value) || VirtNandWrite(At, Width, Value)) return;
  if (At == BOARD_ID_REGISTER || (At >= BOARD_CONTROL_BASE && At < BOARD_CONTROL_BASE + BOARD_CONTROL_SIZE)) return;
  VirtPlainWrite(At, Width, Value);
}
