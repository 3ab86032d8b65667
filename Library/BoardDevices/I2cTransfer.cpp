// Transfers on the I2C controllers: bytes out through the transmit FIFO,
// register reads queued as read commands and collected from the receive
// FIFO. Every wait is a counted busy loop; every poll is bounded.
#include <Library/BoardDevicesLib.h>

#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>

#define I2C_REG_TARGET 0x04u
#define I2C_REG_DATA 0x10u
#define I2C_REG_TX_LEVEL 0x74u
#define I2C_REG_RX_LEVEL 0x78u
#define I2C_TARGET_ADDRESS_MASK 0x3FFu
#define I2C_FIFO_LEVEL_MASK 0xFu
#define I2C_READ_COMMAND 0x100u
// The receive FIFO holds this many bytes: no more reads are outstanding.
#define I2C_RX_FIFO_DEPTH 8u

// Waits, in loop iterations.
#define I2C_POLL_LIMIT 0x4000u
#define I2C_POLL_DELAY 2u
#define I2C_BUS0_BYTE_DELAY 0xFFFFu

static UINTN I2cBase(UINT32 Bus) { return Bus == 0 ? I2C_BUS0_BASE : I2C_BUS1_BASE; }

static BOOLEAN I2cDeviceUsable(CONST I2CDevice *Device) { return Device != NULL && Device->ulBusNum <= 1; }

// Replaces the address bits of the target register, keeping the others.
static VOID I2cSetTarget(UINTN Base, UINT32 Address) {
  UINT32 Target = MmioRead32(Base + I2C_REG_TARGET);
  MmioWrite32(Base + I2C_REG_TARGET, (Target & ~I2C_TARGET_ADDRESS_MASK) | (Address & I2C_TARGET_ADDRESS_MASK));
}

static UINT32 I2cLevel(UINTN Base, UINT32 Register) { return MmioRead32(Base + Register) & I2C_FIFO_LEVEL_MASK; }

// Polls a FIFO level until it is empty (WantData FALSE) or holds data,
// spending polls from *PollsLeft; FALSE when they ran out first.
static BOOLEAN I2cWaitLevel(UINTN Base, UINT32 Register, BOOLEAN WantData, UINT32 *PollsLeft) {
  for (;;) {
    UINT32 Level = I2cLevel(Base, Register);
    if (WantData ? Level != 0 : Level == 0) return TRUE;
    if (*PollsLeft == 0) return FALSE;
    (*PollsLeft)--;
    CpuSpinLoop(I2C_POLL_DELAY);
  }
}

static BOOLEAN I2cWaitEmpty(UINTN Base, UINT32 Register) {
  UINT32 PollsLeft = I2C_POLL_LIMIT;
  return I2cWaitLevel(Base, Register, FALSE, &PollsLeft);
}

// Bus 0 runs slow devices: each byte gets a pause before and after it.
static VOID I2cBytePause(UINT32 Bus) {
  if (Bus == 0) CpuSpinLoop(I2C_BUS0_BYTE_DELAY);
}

EFI_STATUS I2CWriteBytes(I2CDevice *Device, UINT32 Count, CONST UINT8 *Bytes) {
  if (!I2cDeviceUsable(Device) || (Bytes == NULL && Count != 0)) return EFI_INVALID_PARAMETER;
  UINTN Base = I2cBase(Device->ulBusNum);
  I2cSetTarget(Base, Device->ulDevAddr);
  if (!I2cWaitEmpty(Base, I2C_REG_TX_LEVEL)) return EFI_TIMEOUT;
  for (UINT32 Index = 0; Index < Count; Index++) {
    I2cBytePause(Device->ulBusNum);
    MmioWrite32(Base + I2C_REG_DATA, Bytes[Index]);
    I2cBytePause(Device->ulBusNum);
  }
  return I2cWaitEmpty(Base, I2C_REG_TX_LEVEL) ? EFI_SUCCESS : EFI_TIMEOUT;
}

static BOOLEAN I2cAddressSupported(UINT32 Address) {
  return Address == 0x48 || Address == 0x49 || Address == 0x4B || Address == 0x68 || Address == 0x6F;
}

EFI_STATUS I2CRead(I2CDevice *Device, UINT32 Register, UINT32 Count, UINT8 *Buffer) {
  if (!I2cDeviceUsable(Device) || (Buffer == NULL && Count != 0)) return EFI_INVALID_PARAMETER;
  if (!I2cAddressSupported(Device->ulDevAddr)) {
    DebugPrint(DEBUG_ERROR, "[I2CRead]Unsupported I2C address(0x%x)!\n", Device->ulDevAddr);
    return EFI_INVALID_PARAMETER;
  }
  // The register number, after the device's address unless registers are
  // numbered in 16 bits.
  UINT8 Header[2];
  if (Device->ulReg16Bit != 0) {
    Header[0] = (UINT8)(Register >> 8);
    Header[1] = (UINT8)Register;
  } else {
    Header[0] = (UINT8)(Device->ulDevAddr * 2);
    Header[1] = (UINT8)Register;
  }
  EFI_STATUS Status = I2CWriteBytes(Device, sizeof(Header), Header);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "WriteBeforeRead  : %r!\n", Status);
    return EFI_ABORTED;
  }

  UINTN Base = I2cBase(Device->ulBusNum);
  I2cSetTarget(Base, Device->ulDevAddr);
  if (!I2cWaitEmpty(Base, I2C_REG_TX_LEVEL) || !I2cWaitEmpty(Base, I2C_REG_RX_LEVEL)) return EFI_TIMEOUT;

  UINT32 Queued = Count > I2C_RX_FIFO_DEPTH ? I2C_RX_FIFO_DEPTH : Count;
  UINT32 ToQueue = Count - Queued;
  for (UINT32 Index = 0; Index < Queued; Index++) MmioWrite32(Base + I2C_REG_DATA, I2C_READ_COMMAND);
  // One budget of polls for the whole transfer.
  UINT32 PollsLeft = I2C_POLL_LIMIT;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (!I2cWaitLevel(Base, I2C_REG_RX_LEVEL, TRUE, &PollsLeft)) return EFI_TIMEOUT;
    I2cBytePause(Device->ulBusNum);
    UINT8 Byte = (UINT8)MmioRead32(Base + I2C_REG_DATA);
    if (ToQueue != 0) {
      MmioWrite32(Base + I2C_REG_DATA, I2C_READ_COMMAND);
      ToQueue--;
    }
    Buffer[Index] = Byte;
  }
  return EFI_SUCCESS;
}
