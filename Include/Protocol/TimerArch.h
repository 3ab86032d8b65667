// The timer architectural protocol: the driver of the system's periodic
// tick publishes it, and the firmware core registers its tick handler
// through it. Periods are in 100 ns units.
#ifndef PROTOCOL_TIMER_ARCH_H_
#define PROTOCOL_TIMER_ARCH_H_

#include <Uefi/UefiBaseType.h>

#define EFI_TIMER_ARCH_PROTOCOL_GUID \
  { 0x26BACCB3, 0x6F42, 0x11D4, { 0xBC, 0xE7, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81 } }

extern EFI_GUID gEfiTimerArchProtocolGuid;

typedef struct EFI_TIMER_ARCH_PROTOCOL EFI_TIMER_ARCH_PROTOCOL;

// Called on every tick with the period (100 ns units) that passed.
typedef VOID(EFIAPI *EFI_TIMER_NOTIFY)(UINT64 Time);

typedef EFI_STATUS(EFIAPI *EFI_TIMER_REGISTER_HANDLER)(EFI_TIMER_ARCH_PROTOCOL *This, EFI_TIMER_NOTIFY NotifyFunction);
typedef EFI_STATUS(EFIAPI *EFI_TIMER_SET_TIMER_PERIOD)(EFI_TIMER_ARCH_PROTOCOL *This, UINT64 TimerPeriod);
typedef EFI_STATUS(EFIAPI *EFI_TIMER_GET_TIMER_PERIOD)(EFI_TIMER_ARCH_PROTOCOL *This, UINT64 *TimerPeriod);
typedef EFI_STATUS(EFIAPI *EFI_TIMER_GENERATE_SOFT_INTERRUPT)(EFI_TIMER_ARCH_PROTOCOL *This);

struct EFI_TIMER_ARCH_PROTOCOL {
  EFI_TIMER_REGISTER_HANDLER RegisterHandler;
  EFI_TIMER_SET_TIMER_PERIOD SetTimerPeriod;
  EFI_TIMER_GET_TIMER_PERIOD GetTimerPeriod;
  EFI_TIMER_GENERATE_SOFT_INTERRUPT GenerateSoftInterrupt;
};

#endif  // PROTOCOL_TIMER_ARCH_H_
