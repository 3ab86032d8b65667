// The binding client's own calls, for the image entry and RunBoot.
#ifndef UEFI_BOARD_BINDING_CLIENT_H_
#define UEFI_BOARD_BINDING_CLIENT_H_

#include <Uefi/UefiSpec.h>

// Locates the board's binding protocol: EFI_NOT_FOUND when the board image
// is not loaded yet, EFI_INCOMPATIBLE_VERSION for another revision.
EFI_STATUS BoardBindingConnect(EFI_SYSTEM_TABLE *SystemTable);

// The board writes its persistent state back (BOARD_SAVE_STATE).
EFI_STATUS BoardSaveState(VOID);

#endif  // UEFI_BOARD_BINDING_CLIENT_H_
