/*
 * Reads and writes a range of flash through the flash access protocol, with the range given by its
 * mapped address. Each call locates the protocol and fetches its info again. It then checks the
 * range against the mapped window and passes the protocol the offset from the mapped base. The
 * result is 0 on success, FLASH_WINDOW_REFUSED (-1) when the window rejects the range, and
 * FLASH_WINDOW_PROTOCOL_FAILED (1) when locating, querying or the transfer itself fails.
 */
#include "records/FlashWindow.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>

#define FLASH_WINDOW_REFUSED (-1)
#define FLASH_WINDOW_PROTOCOL_FAILED 1

// GetInfo is called only when LocateProtocol worked; either failure is logged and returned, and
// Info is then left unset.
static EFI_STATUS FlashWindowOpen(FLASH_ACCESS_PROTOCOL **Flash, FLASH_ACCESS_INFO *Info) {
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)Flash);
  if (!EFI_ERROR(Status)) Status = (*Flash)->GetInfo(*Flash, Info);
  if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
  return Status;
}

// The range must lie inside [base, base + size). Computed from the offset
// so that no sum can wrap around 32 bits.
static BOOLEAN FlashWindowAccepts(CONST FLASH_ACCESS_INFO *Info, UINT32 Address, CONST VOID *Buffer,
                                  UINT32 Length) {
  if (Address == 0 || Buffer == NULL || Info->Ready == 0) return FALSE;
  if (Address < Info->MappedBase) return FALSE;
  UINT32 Offset = Address - Info->MappedBase;
  // Example: base 0x1000000, size 0x100000, address 0x10FFF00 gives offset 0xFFF00, so lengths up
  // to 0x100 pass and 0x101 fails; an offset equal to the size passes only with Length 0.
  return Offset <= Info->FlashSize && Length <= Info->FlashSize - Offset;
}

INT32 FlashWindowRead(VOID *Destination, UINT32 Address, UINT32 Length) {
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  FLASH_ACCESS_INFO Info;
  if (EFI_ERROR(FlashWindowOpen(&Flash, &Info))) return FLASH_WINDOW_PROTOCOL_FAILED;
  if (!FlashWindowAccepts(&Info, Address, Destination, Length)) return FLASH_WINDOW_REFUSED;
  EFI_STATUS Status = Flash->Read(Flash, Address - Info.MappedBase, Destination, Length);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return FLASH_WINDOW_PROTOCOL_FAILED;
  }
  return 0;
}

INT32 FlashWindowWrite(UINT32 Address, CONST VOID *Source, UINT32 Length) {
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  FLASH_ACCESS_INFO Info;
  if (EFI_ERROR(FlashWindowOpen(&Flash, &Info))) return FLASH_WINDOW_PROTOCOL_FAILED;
  // A zero-length write is refused here, while a zero-length read passes the window check and
  // reaches the protocol.
  if (Length == 0 || !FlashWindowAccepts(&Info, Address, Source, Length)) return FLASH_WINDOW_REFUSED;
  EFI_STATUS Status = Flash->Write(Flash, Address - Info.MappedBase, (VOID *)Source, Length);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return FLASH_WINDOW_PROTOCOL_FAILED;
  }
  return 0;
}
