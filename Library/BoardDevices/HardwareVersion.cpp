#include <Library/BoardDevicesLib.h>

#include <Library/BoardBindingLib.h>

#define HARDWARE_VERSION_BITS 5u
// Strap line of version bit 0; bit n is on the line n below it.
#define HARDWARE_VERSION_TOP_LINE_1452 11u
#define HARDWARE_VERSION_TOP_LINE 10u

UINT32 ReadHardwareVersion(VOID) {
  UINT32 Straps = MmioRead32(HARDWARE_VERSION_REGISTER);
  UINT32 TopLine = ReadBoardId() == BOARD_ID_1452 ? HARDWARE_VERSION_TOP_LINE_1452 : HARDWARE_VERSION_TOP_LINE;
  UINT32 Version = 0;
  for (UINT32 Bit = 0; Bit < HARDWARE_VERSION_BITS; Bit++) Version |= ((Straps >> (TopLine - Bit)) & 1u) << Bit;
  return Version;
}
