/*
 * Creates an image handle and runs BootAgent's entry on it, and finds UET through the board's
 * LocateProtocol.
 */
#include "BootAgentTestSupport.h"

#include <gtest/gtest.h>

namespace simtest {

EFI_STATUS LoadBootAgent(sim::Board &board, EFI_HANDLE *imageHandle) {
  EFI_HANDLE handle = board.core.CreateImageHandle("BootAgent");
  // The handle is stored before the entry runs, so the caller gets it even when the entry fails.
  if (imageHandle != nullptr) *imageHandle = handle;
  return BootAgentEntryPoint(handle, board.core.SystemTable());
}

UET_PROTOCOL *LocateUet(sim::Board &board) {
  UET_PROTOCOL *uet = nullptr;
  EFI_STATUS status = board.core.BootServices()->LocateProtocol(&gUetProtocolGuid, nullptr,
                                                                reinterpret_cast<VOID **>(&uet));
  // Any LocateProtocol error, not only a missing protocol, yields nullptr.
  return EFI_ERROR(status) ? nullptr : uet;
}

}  // namespace simtest
