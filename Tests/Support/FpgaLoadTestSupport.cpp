/*
 * Runs FpgaLoad's entry point with an image handle the board makes and the board's system table,
 * then looks up the loader protocol through the board's boot services, turning a failed lookup
 * into nullptr.
 */
#include "Support/FpgaLoadTestSupport.h"

#include <Driver/FpgaLoadEntry.h>

namespace simtest {

EFI_STATUS LoadFpgaLoad(sim::Board &board) {
  EFI_HANDLE handle = board.core.CreateImageHandle("FpgaLoad");
  return FpgaLoadEntryPoint(handle, board.core.SystemTable());
}

FPGA_LOADER_PROTOCOL *LocateFpgaLoader(sim::Board &board) {
  FPGA_LOADER_PROTOCOL *found = nullptr;
  EFI_STATUS status = board.core.BootServices()->LocateProtocol(&gFpgaLoaderProtocolGuid, nullptr,
                                                                reinterpret_cast<VOID **>(&found));
  return EFI_ERROR(status) ? nullptr : found;
}

}  // namespace simtest
