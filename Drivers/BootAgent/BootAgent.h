// BootAgent's entry, test-mode probe and boot protocol.
#ifndef BOOT_AGENT_H_
#define BOOT_AGENT_H_

#include <Driver/BootAgentEntry.h>
#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>
#include <Library/NetLib.h>
#include <Protocol/Uet.h>
#include <Records/BootFlashMap.h>
#include <Uefi/UefiSpec.h>

#define KR_FLAG_EXPECTED 0xABCD1234u

#define BOOT_AGENT_SIGNATURE SIGNATURE_32('B', 'A', 'G', 'T')
#define OAM_UART_INIT_DONE 0x0AA0F55Fu

// What the driver keeps between the calls of its protocol, in one record
// copied from a template at image entry. The UET record lives here for the
// driver's life: the boot manager holds a pointer to it.
typedef struct {
  UINT32 Signature;
  EFI_HANDLE ImageHandle;      // the handle UET is installed on
  UET_PROTOCOL stUet;
  UINT32 ulOamUartInitMarker;  // OAM_UART_INIT_DONE once the OAM UART is set up
  NET_STATE *pstNet;           // the network library's state
  SYS_PARAM_STATE *pstSysParam;  // the system parameter and manufacturing areas
  LED_STATE *pstLed;             // the status LEDs' blink timers
} BOOT_AGENT_INSTANCE;

// The instance of the loaded driver; set by the image entry.
extern BOOT_AGENT_INSTANCE *mBootAgent;

// 1 when the board is in test mode, 0 otherwise; set at every load.
extern INT32 gTestMode;

EFI_STATUS InitializeUET(BOOT_AGENT_INSTANCE *Instance);

VOID DetectTestMode(VOID);

// OAM serial port probe: 0 when a loopback plug echoes the probe text,
// -1 otherwise.
INT32 OamLoopDetect(VOID);
VOID OamUartInit(VOID);
// UART clock in Hz derived from the system PLL register.
UINT32 OamUartClockHz(UINT32 PllRegister);

EFI_STATUS EFIAPI UetRunBoot(UET_PROTOCOL *This);
EFI_STATUS EFIAPI UetSetTestParameters(UET_PROTOCOL *This, CHAR8 *HostAddress, CHAR8 *Directory, CHAR8 *FileName);
EFI_STATUS EFIAPI UetDownloadSoftwareList(UET_PROTOCOL *This);

// Flash words of the test area: read from the mapped flash, written through
// the flash access protocol. A failed write prints its status only.
UINT32 ReadMappedFlashWord(UINT32 Offset);
EFI_STATUS WriteFlashWord(UINT32 Offset, UINT32 Value);

#endif  // BOOT_AGENT_H_
