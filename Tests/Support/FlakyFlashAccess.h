// A flash access protocol that stands in for the board's and forwards to
// it, unless a hook says otherwise: reads can be failed, writes changed,
// failed or dropped, and the info record altered.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Board/Board.h"
#include "Devices/FlashAccessProtocol.h"

#include <Protocol/FlashAccess.h>

namespace simtest {

// Stands in for the board's flash access protocol and forwards to it,
// unless a hook says otherwise.
class FlakyFlashAccess {
 public:
  // Status of a Read at offset; an error fails it without reading.
  std::function<EFI_STATUS(uint32_t offset)> readStatus;
  // May change the bytes about to be written; an error fails the Write
  // without writing. kDropWrite reports success and stores nothing.
  std::function<EFI_STATUS(uint32_t offset, std::vector<uint8_t> &bytes)> writeFilter;
  std::function<void(FLASH_ACCESS_INFO &info)> infoFilter;
  static constexpr EFI_STATUS kDropWrite = 1;

  explicit FlakyFlashAccess(sim::FlashAccessProtocol &real) : real_(real) {
    instance_.protocol = *real.Interface();
    instance_.protocol.Read = Read;
    instance_.protocol.Write = Write;
    instance_.protocol.GetInfo = GetInfo;
    instance_.protocol.Erase = Erase;
    instance_.protocol.EraseBlock = EraseBlock;
    instance_.owner = this;
  }
  FLASH_ACCESS_PROTOCOL *Interface() { return &instance_.protocol; }

  // Takes the place of the board's protocol in its protocol database;
  // false when the board's could not be removed.
  bool ReplaceOn(sim::Board &board) {
    EFI_BOOT_SERVICES *bs = board.core.BootServices();
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    if (bs->LocateHandleBuffer(ByProtocol, &gFlashAccessProtocolGuid, nullptr, &count, &handles) != EFI_SUCCESS) {
      return false;
    }
    EFI_HANDLE handle = count == 1 ? handles[0] : nullptr;
    bs->FreePool(handles);
    if (handle == nullptr ||
        bs->UninstallProtocolInterface(handle, &gFlashAccessProtocolGuid, real_.Interface()) != EFI_SUCCESS) {
      return false;
    }
    EFI_HANDLE mine = nullptr;
    return bs->InstallProtocolInterface(&mine, &gFlashAccessProtocolGuid, EFI_NATIVE_INTERFACE, Interface()) ==
           EFI_SUCCESS;
  }

 private:
  struct Instance {
    FLASH_ACCESS_PROTOCOL protocol;
    FlakyFlashAccess *owner;
  };
  static FlakyFlashAccess *From(FLASH_ACCESS_PROTOCOL *This) { return reinterpret_cast<Instance *>(This)->owner; }
  FLASH_ACCESS_PROTOCOL *Real() { return real_.Interface(); }

  static EFI_STATUS EFIAPI Read(FLASH_ACCESS_PROTOCOL *This, UINT32 Offset, VOID *Destination, UINT32 Length) {
    FlakyFlashAccess *self = From(This);
    if (self->readStatus) {
      EFI_STATUS status = self->readStatus(Offset);
      if (EFI_ERROR(status)) return status;
    }
    return self->Real()->Read(self->Real(), Offset, Destination, Length);
  }
  static EFI_STATUS EFIAPI Write(FLASH_ACCESS_PROTOCOL *This, UINT32 Offset, VOID *Source, UINT32 Length) {
    FlakyFlashAccess *self = From(This);
    const uint8_t *source = static_cast<const uint8_t *>(Source);
    std::vector<uint8_t> bytes(source, source + Length);
    if (self->writeFilter) {
      EFI_STATUS status = self->writeFilter(Offset, bytes);
      if (status == kDropWrite) return EFI_SUCCESS;
      if (EFI_ERROR(status)) return status;
    }
    return self->Real()->Write(self->Real(), Offset, bytes.data(), Length);
  }
  // Erases go to the board's protocol unchanged.
  static EFI_STATUS EFIAPI Erase(FLASH_ACCESS_PROTOCOL *This, UINT32 Offset, UINT32 Length) {
    FlakyFlashAccess *self = From(This);
    return self->Real()->Erase(self->Real(), Offset, Length);
  }
  static EFI_STATUS EFIAPI EraseBlock(FLASH_ACCESS_PROTOCOL *This, UINT32 BlockNumber) {
    FlakyFlashAccess *self = From(This);
    return self->Real()->EraseBlock(self->Real(), BlockNumber);
  }
  static EFI_STATUS EFIAPI GetInfo(FLASH_ACCESS_PROTOCOL *This, FLASH_ACCESS_INFO *Info) {
    FlakyFlashAccess *self = From(This);
    EFI_STATUS status = self->Real()->GetInfo(self->Real(), Info);
    if (!EFI_ERROR(status) && self->infoFilter) self->infoFilter(*Info);
    return status;
  }

  sim::FlashAccessProtocol &real_;
  Instance instance_;
};

}  // namespace simtest
