// The platform's interrupt controller protocol: drivers hook their handler
// to an interrupt source, enable and disable the source and signal the end
// of its interrupt. A handler runs in interrupt context with the source
// number and the system context.
#ifndef PROTOCOL_INTERRUPT_CONTROLLER_H_
#define PROTOCOL_INTERRUPT_CONTROLLER_H_

#include <Uefi/UefiBaseType.h>

#define INTERRUPT_CONTROLLER_PROTOCOL_GUID \
  { 0x2890B3EA, 0x053D, 0x1643, { 0xAD, 0x0C, 0xD6, 0x48, 0x08, 0xDA, 0x3F, 0xF1 } }

extern EFI_GUID gInterruptControllerProtocolGuid;

typedef struct INTERRUPT_CONTROLLER_PROTOCOL INTERRUPT_CONTROLLER_PROTOCOL;

typedef UINTN INTERRUPT_SOURCE;
typedef VOID *INTERRUPT_SYSTEM_CONTEXT;

typedef VOID(EFIAPI *INTERRUPT_HANDLER)(INTERRUPT_SOURCE Source, INTERRUPT_SYSTEM_CONTEXT SystemContext);

// A NULL handler unhooks the source.
typedef EFI_STATUS(EFIAPI *INTERRUPT_REGISTER_SOURCE)(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source,
                                                     INTERRUPT_HANDLER Handler);
typedef EFI_STATUS(EFIAPI *INTERRUPT_SOURCE_CONTROL)(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source);
typedef EFI_STATUS(EFIAPI *INTERRUPT_GET_SOURCE_STATE)(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source,
                                                      BOOLEAN *Enabled);

// In slot order.
struct INTERRUPT_CONTROLLER_PROTOCOL {
  INTERRUPT_REGISTER_SOURCE RegisterInterruptSource;  // 0
  INTERRUPT_SOURCE_CONTROL EnableInterruptSource;     // 1
  INTERRUPT_SOURCE_CONTROL DisableInterruptSource;    // 2
  INTERRUPT_GET_SOURCE_STATE GetInterruptSourceState; // 3
  INTERRUPT_SOURCE_CONTROL EndOfInterrupt;            // 4
};

#endif  // PROTOCOL_INTERRUPT_CONTROLLER_H_
