/*
 * Runs the NandCtl driver's entry point on a simulated board, finds the protocols it publishes
 * through the board core's boot services, and swaps the board's NAND chip and controller for a
 * pair built to a chosen geometry.
 */
#include "Support/NandCtlTestSupport.h"

namespace simtest {

EFI_STATUS LoadNandCtl(sim::Board &board) {
  // Each call makes a new image handle, so every load installs on a handle of its own.
  EFI_HANDLE handle = board.core.CreateImageHandle("NandCtl");
  return NandCtlEntryPoint(handle, board.core.SystemTable());
}

template <typename T>
static T *Locate(sim::Board &board, EFI_GUID *guid) {
  T *found = nullptr;
  // A failed lookup yields nullptr rather than whatever the out pointer holds.
  EFI_STATUS status = board.core.BootServices()->LocateProtocol(guid, nullptr, reinterpret_cast<VOID **>(&found));
  return EFI_ERROR(status) ? nullptr : found;
}

NAND_FLASH_PROTOCOL *LocateNandFlash(sim::Board &board) {
  return Locate<NAND_FLASH_PROTOCOL>(board, &gNandFlashProtocolGuid);
}

NAND_PAGE_DEVICE_PROTOCOL *LocateNandPageDevice(sim::Board &board) {
  return Locate<NAND_PAGE_DEVICE_PROTOCOL>(board, &gNandPageDeviceProtocolGuid);
}

void ReplaceNandChip(sim::Board &board, const sim::NandGeometry &geometry) {
  board.bus.Unmap(board.nandController.get());
  board.bus.Unmap(board.nandController->Buffer());
  // The controller is dropped before the chip is replaced, since the controller is built over the
  // chip; its bus mappings go first.
  board.nandController.reset();
  board.nandChip = std::make_unique<sim::NandChip>(board.clock, geometry);
  board.nandController = std::make_unique<sim::NandController>(*board.nandChip);
  board.nandController->Map(board.bus);
}

}  // namespace simtest
