// The board's two serial ports. The console UART's transmit register goes
// to the virt machine's PL011, and its status tells whether the PL011 has
// room; the OAM port has no loopback plug fitted: it sends into nothing
// and never receives.
#include "VirtBoard.h"

#define CONSOLE_UART_BASE 0x20001000u
#define CONSOLE_UART_STATUS 0x2000107Cu
#define CONSOLE_TX_NOT_FULL 0x02u
#define CONSOLE_TX_EMPTY 0x04u

#define PL011_DR 0x00u
#define PL011_FR 0x18u
#define PL011_FR_TXFF 0x20u  // transmit FIFO full
#define PL011_FR_TXFE 0x80u  // transmit FIFO empty

#define OAM_UART_BASE 0x20002000u
#define OAM_RBR 0x00u
#define OAM_IIR 0x08u
#define OAM_LSR 0x14u
#define OAM_USR 0x7Cu
#define OAM_LSR_IDLE 0x60u  // transmit holding register and transmitter empty
#define OAM_USR_IDLE 0x06u  // transmit FIFO not full and empty
#define OAM_IIR_NONE 0x01u

static volatile UINT32 *Pl011(UINT32 Offset) { return (volatile UINT32 *)(UINTN)(mVirtBoard->ulConsoleBase + Offset); }

BOOLEAN VirtUartRead(UINT32 Address, UINT32 *Value) {
  if (Address == CONSOLE_UART_STATUS) {
    UINT32 Flags = *Pl011(PL011_FR);
    *Value = ((Flags & PL011_FR_TXFF) == 0 ? CONSOLE_TX_NOT_FULL : 0) | ((Flags & PL011_FR_TXFE) != 0 ? CONSOLE_TX_EMPTY : 0);
    return TRUE;
  }
  if (Address >= CONSOLE_UART_BASE && Address < CONSOLE_UART_BASE + 0x1000) {
    *Value = 0;  // only the status is modelled, as on the board
    return TRUE;
  }
  switch (Address) {
    case OAM_UART_BASE + OAM_RBR: *Value = 0; return TRUE;
    case OAM_UART_BASE + OAM_IIR: *Value = OAM_IIR_NONE; return TRUE;
    case OAM_UART_BASE + OAM_LSR: *Value = OAM_LSR_IDLE; return TRUE;
    case OAM_UART_BASE + OAM_USR: *Value = OAM_USR_IDLE; return TRUE;
    default: return FALSE;
  }
}

BOOLEAN VirtUartWrite(UINT32 Address, UINT32 Value) {
  if (Address == CONSOLE_UART_BASE) {
    *Pl011(PL011_DR) = Value & 0xFF;
    return TRUE;
  }
  if (Address >= CONSOLE_UART_BASE && Address < CONSOLE_UART_BASE + 0x1000) return TRUE;
  return Address == OAM_UART_BASE + OAM_RBR;  // sent into an open line
}
